// Web seeds through trouble: one that fails for a while (an error status, a reset, a redirect
// loop, a trickle of a byte a second) and then answers well, and a resume file whose list of
// web seeds lost the torrent's own. Each time the download must finish from the web seed alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "FaultHttpServer.h"
#include "KitHarness.h"
#include "TestTorrent.h"
#include "kit/detail/WebSeedRetry.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FaultHttpServer;
using Reply = FaultHttpServer::Reply;

constexpr uint64_t kSize = 4u << 20;
constexpr int kPiece = 256 << 10;

class KitWebSeed : public KitHarness {
  protected:
    // The payload and its torrent, whose one web seed is the fault-injecting server.
    void MakeTorrent(const FaultHttpServer& server) {
        fixtures::TorrentRecipe recipe;
        recipe.size = kSize;
        recipe.pieceSize = kPiece;
        recipe.webSeeds = {server.url("/payload.bin")};
        torrent_ = fixtures::MakeTestTorrent(scratch() / "source", recipe);
    }

    std::string Payload() const { return fixtures::ReadFile(torrent_.payload); }

    void ExpectFinishedFromTheWebSeed(DLBT_HANDLE downloader, std::chrono::seconds limit) {
        ASSERT_NE(downloader, nullptr);
        EXPECT_EQ(PollUntil(
                      downloader, [](int state) { return state == DLBT_STATE_SEEDING; }, limit),
                  DLBT_STATE_SEEDING);
        EXPECT_TRUE(fixtures::ReadFile(save_ / "payload.bin") == Payload())
            << "the downloaded file differs";
    }

    fixtures::TestTorrent torrent_;
    fs::path save_ = scratch() / "save";
};

struct Trouble {
    const char* name;
    std::vector<Reply> failing;  // the first answers; every later one is good
    int limitSeconds;            // the back-off and, for a trickle, its time-out, then the file
};

void PrintTo(const Trouble& trouble, std::ostream* out) {
    *out << trouble.name;
}

class KitWebSeedTrouble : public KitWebSeed, public ::testing::WithParamInterface<Trouble> {};

TEST_P(KitWebSeedTrouble, FailingWebSeedIsAskedAgainUntilTheFileIsThere) {
    const Trouble& trouble = GetParam();
    FaultHttpServer server("", 170);
    MakeTorrent(server);
    std::vector<Reply> replies = trouble.failing;
    replies.push_back(Reply{});
    server.AddResource("/payload.bin", Payload(), replies);

    ExpectFinishedFromTheWebSeed(Download(torrent_.torrent, save_),
                                 std::chrono::seconds(trouble.limitSeconds));

    EXPECT_GT(server.requests().size(), trouble.failing.size());
}

INSTANTIATE_TEST_SUITE_P(
    Kit, KitWebSeedTrouble,
    ::testing::Values(
        // Asked again after 5 s, then 10 s: the engine alone never asks again.
        Trouble{"NotFound", {Reply{.status = 404}, Reply{.status = 404}}, 40},
        Trouble{"Unavailable", {Reply{.status = 503}, Reply{.status = 503}}, 40},
        Trouble{"Reset", {Reply{.reset = true}, Reply{.reset = true}}, 40},
        Trouble{"RedirectLoop", {Reply{.status = 302, .location = "/payload.bin"}}, 40},
        // Its requests are freed after 30 s without a block.
        Trouble{"OneBytePerSecond", {Reply{.bytesPerSecond = 1}}, 70}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The resume file of an earlier run names no web seed (the engine leaves out those it dropped)
// and holds all but the last two pieces: the torrent's own web seed still brings them.
TEST_F(KitWebSeed, ResumeFileWithoutTheWebSeedStillUsesTheTorrentsOwn) {
    FaultHttpServer server("", 120);
    MakeTorrent(server);
    const std::string payload = Payload();
    server.AddResource("/payload.bin", payload);
    const auto info = std::make_shared<lt::torrent_info>(torrent_.torrent.string());
    const int pieces = info->num_pieces();
    // Every piece but the last two on disk; those two are zeros.
    fs::create_directories(save_);
    std::string onDisk = payload;
    std::fill(onDisk.end() - 2 * kPiece, onDisk.end(), '\0');
    fixtures::WriteFile(save_ / "payload.bin", onDisk);
    lt::add_torrent_params params;
    params.ti = info;
    params.info_hashes = info->info_hashes();
    params.save_path = save_.string();
    params.have_pieces.resize(pieces, true);
    params.have_pieces.clear_bit(lt::piece_index_t(pieces - 1));
    params.have_pieces.clear_bit(lt::piece_index_t(pieces - 2));
    const std::vector<char> resume = lt::write_resume_data_buf(params);
    const fs::path resumeFile = scratch() / "payload.twbt";
    fixtures::WriteFile(resumeFile, std::string(resume.begin(), resume.end()));
    ASSERT_NE(fixtures::ReadFile(resumeFile).find("8:url-listle"), std::string::npos)
        << "the resume file should carry an empty web-seed list";

    DLBT_HANDLE downloader = Download(torrent_.torrent, save_, resumeFile);
    // Asked from the start, not only once the kit puts lost web seeds back.
    EXPECT_TRUE(
        WaitFor([&] { return !server.requests().empty(); },
                std::chrono::duration_cast<std::chrono::seconds>(kit::WebSeedRetry::kFirstPause)));
    ExpectFinishedFromTheWebSeed(downloader, std::chrono::seconds(60));

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        // Only the missing pieces were asked for.
        EXPECT_EQ(request.range.rfind("bytes=" + std::to_string(kSize - 2 * kPiece), 0), 0u)
            << request.range;
    }
}

}  // namespace
