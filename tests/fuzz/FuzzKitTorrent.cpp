// A torrent and a resume file through DLBT_Downloader_Initialize on a started engine (DHT, local
// peer discovery and port mapping on, as the program starts it), inside a network namespace of
// its own. Whatever the files say, nothing lands outside the work folder's save folder.
#include <cstdlib>

#include "FuzzSupport.h"
#include "NetNamespace.h"
#include "kit/DLBT.h"

namespace {

namespace fs = std::filesystem;

fuzz::WorkFolder& Work() {
    static fuzz::WorkFolder folder("kit");
    return folder;
}

// The engine's own folders live beside the work folder, so emptying it leaves them alone.
fuzz::WorkFolder& EngineHome() {
    static fuzz::WorkFolder folder("kit-home");
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string error = fixtures::EnterPrivateNetwork();
    if (!error.empty()) {
        std::fprintf(stderr, "cannot enter a private network namespace: %s\n", error.c_str());
        std::exit(2);
    }
    fs::create_directories(EngineHome().path() / "data");
    fs::create_directories(EngineHome().path() / "tmp");
    ::setenv("XDG_DATA_HOME", (EngineHome().path() / "data").c_str(), 1);
    ::setenv("TMPDIR", (EngineHome().path() / "tmp").c_str(), 1);
    const StartParams params;
    if (DLBT_Startup(&params) == 0) {
        std::fprintf(stderr, "the kit did not start\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes give the torrent's length; the rest is the resume file.
    fuzz::Pieces pieces(data, size);
    const size_t torrentLength = pieces.Byte() | (size_t{pieces.Byte()} << 8);
    const std::string_view rest = pieces.Rest();
    const std::string_view torrentBytes = rest.substr(0, torrentLength);
    const std::string_view resumeBytes = rest.substr(std::min(rest.size(), torrentLength));

    const fs::path& work = Work().Fresh();
    const fs::path torrent = work / "package.torrent";
    const fs::path resume = work / "package.twbt";
    const fs::path save = work / "save";
    fuzz::WriteFile(torrent, torrentBytes);
    if (!resumeBytes.empty()) {
        fuzz::WriteFile(resume, resumeBytes);
    }

    const std::u16string torrentText = torrent.u16string();
    const std::u16string saveText = save.u16string();
    const std::u16string resumeText = resume.u16string();
    DLBT_HANDLE downloader = DLBT_Downloader_Initialize(torrentText.c_str(), saveText.c_str(),
                                                        resumeText.c_str(), 1, 0, 0, 0, 0, 1, 1);
    if (downloader != nullptr) {
        const int state = DLBT_Downloader_GetState(downloader);
        fuzz::Check(state >= DLBT_STATE_QUEUED && state <= DLBT_STATE_ERROR, "unknown state");
        (void)DLBT_Downloader_GetTotalFileSize(downloader);
        (void)DLBT_Downloader_GetDownloadedBytes(downloader);
        (void)DLBT_Downloader_GetProgress(downloader);
        DownloaderInfo info;
        (void)DLBT_GetDownloaderInfo(downloader, &info);
        for (int index = 0; index < 3; ++index) {
            char16_t name[260] = {};
            (void)DLBT_Downloader_GetFilePathName(downloader, index, name, 260, index % 2 == 0);
        }
        PeerList* peers = nullptr;
        if (DLBT_GetDownloaderPeerInfoList(downloader, &peers) == 0 && peers != nullptr) {
            DLBT_FreeDownloaderPeerInfoList(peers);
        }
        DLBT_Downloader_Release(downloader, 0);
    }

    std::error_code error;
    for (fs::recursive_directory_iterator it(work, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& path = it->path();
        // The resume file is replaced through a file beside it.
        const bool resumeFile = path.parent_path() == work &&
                                path.filename().native().starts_with(resume.filename().native());
        fuzz::Check(path == torrent || resumeFile || path == save ||
                        path.native().starts_with(save.native() + "/"),
                    "the engine wrote outside the save folder");
    }
    return 0;
}
