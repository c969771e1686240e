// Torrents whose names climb out of the save folder or are absolute: whatever the engine makes of
// them, it writes nothing outside the save folder.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <string>
#include <vector>

#include "FaultHttpServer.h"
#include "KitHarness.h"

namespace {

namespace fs = std::filesystem;
using Path = std::vector<std::string>;

constexpr int kPiece = 16 << 10;

std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

std::string Sha1(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Pieces(const std::string& content) {
    std::string pieces;
    for (size_t at = 0; at < content.size(); at += kPiece) {
        pieces += Sha1(std::string_view(content).substr(at, kPiece));
    }
    return pieces;
}

// A torrent of `name` holding `files` (none: a single file), every file `payload`, with a web
// seed at `webSeed`.
std::string Torrent(const std::string& name, const std::vector<Path>& files,
                    const std::string& payload, const std::string& webSeed) {
    std::string info = "d";
    std::string content;
    if (files.empty()) {
        info += Str("length") + "i" + std::to_string(payload.size()) + "e";
        content = payload;
    } else {
        info += Str("files") + "l";
        for (const Path& path : files) {
            info += "d" + Str("length") + "i" + std::to_string(payload.size()) + "e" + Str("path") +
                    "l";
            for (const std::string& part : path) {
                info += Str(part);
            }
            info += "ee";
            content += payload;
        }
        info += "e";
    }
    info += Str("name") + Str(name) + Str("piece length") + "i" + std::to_string(kPiece) + "e" +
            Str("pieces") + Str(Pieces(content)) + "e";
    return "d" + Str("info") + info + Str("url-list") + Str(webSeed) + "e";
}

using KitTorrentNames = KitHarness;

TEST_F(KitTorrentNames, NamesThatClimbOutOrAreAbsoluteWriteOnlyInsideTheSaveFolder) {
    std::string payload(4 * kPiece, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(i * 131 + 7);
    }
    // The web seed answers every path with the payload, so whatever path the engine asks for, the
    // data comes.
    fixtures::FaultHttpServer webSeed(payload, 120);
    // Escapes named after the scratch folder, so that one found elsewhere is ours.
    const std::string tag = "tw-escape-" + scratch().path().filename().string();
    const fs::path above = scratch().path().parent_path();
    struct Case {
        const char* label;
        std::string name;
        std::vector<Path> files;
    };
    const Case cases[] = {
        {"single file climbing out", "../" + tag + "-1.bin", {}},
        {"single file two levels up", "../../" + tag + "-2.bin", {}},
        {"single file named ..", "..", {}},
        {"single file, absolute", (above / (tag + "-3.bin")).string(), {}},
        {"files climbing out", "pkg", {{"..", "..", tag + "-4.bin"}, {"..", tag + "-5.bin"}}},
        {"absolute file paths", "pkg", {{(above / (tag + "-6.bin")).string()}, {"/", "x.bin"}}},
        {"folder named ..", "..", {{"..", tag + "-7.bin"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path torrent = scratch() / ("case" + std::to_string(++index) + ".torrent");
        fixtures::WriteFile(torrent, Torrent(c.name, c.files, payload, webSeed.url("/seed")));
        const fs::path save = scratch() / ("save" + std::to_string(index));
        DLBT_HANDLE downloader = Download(torrent, save);
        if (downloader != nullptr) {
            // Taken: the data must come, and land inside the save folder.
            EXPECT_EQ(PollUntilComplete(downloader), DLBT_STATE_SEEDING);
            uint64_t inside = 0;
            for (const auto& entry : fs::recursive_directory_iterator(save)) {
                inside += entry.is_regular_file() ? entry.file_size() : 0;
            }
            EXPECT_EQ(inside, payload.size() * std::max<size_t>(1, c.files.size()));
            EXPECT_EQ(DLBT_Downloader_Release(downloader, 0), 0);
        }
    }
    // Nothing beside the torrents, the save folders and the kit's own folders, nor above them.
    std::set<std::string> expected = {"data", "tmp"};
    for (int i = 1; i <= index; ++i) {
        expected.insert("case" + std::to_string(i) + ".torrent");
        expected.insert("save" + std::to_string(i));
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(scratch().path())) {
        found.insert(entry.path().filename().string());
    }
    for (const std::string& name : expected) {
        found.erase(name);
    }
    EXPECT_EQ(found, std::set<std::string>{});
    for (const auto& entry : fs::directory_iterator(above)) {
        EXPECT_EQ(entry.path().filename().string().rfind(tag, 0), std::string::npos)
            << entry.path();
    }
    EXPECT_FALSE(fs::exists("/x.bin"));
}

}  // namespace
