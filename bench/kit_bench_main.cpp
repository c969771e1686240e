// kit_bench: downloads one torrent through the kit's operations only, as the program's window
// drives it: start the kit, start the downloader, poll its figures every 2 seconds. The end of
// the transfer is also watched every 10 ms, so that the process ends close after the transfer
// does and its whole-process time compares with other programs'.
//
//   kit_bench TORRENT SAVE_FOLDER [RESUME_FILE]
//
// Prints "seconds=<s> bytes=<done> state=<last state> polls=<n>" and exits 0 when complete.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "kit/DLBT.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the window's 2-second poll reads; a progress line goes to stderr.
void WindowPoll(DLBT_HANDLE downloader, int state, double seconds) {
    const float progress = DLBT_Downloader_GetProgress(downloader);
    const uint32_t speed = DLBT_Downloader_GetDownloadSpeed(downloader);
    DLBT_Downloader_GetTotalFileSize(downloader);
    const uint64_t done = DLBT_Downloader_GetDownloadedBytes(downloader);
    DownloaderInfo info;
    DLBT_GetDownloaderInfo(downloader, &info);
    PeerList* peers = nullptr;
    DLBT_GetDownloaderPeerInfoList(downloader, &peers);
    std::fprintf(stderr, "%7.1fs state %d %5.1f%% %llu bytes %.1f MiB/s %d peers\n", seconds, state,
                 progress, static_cast<unsigned long long>(done), speed / 1048576.0,
                 peers != nullptr ? peers->count : 0);
    DLBT_FreeDownloaderPeerInfoList(peers);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TORRENT SAVE_FOLDER [RESUME_FILE]\n", argv[0]);
        return 2;
    }
    const StartParams params;
    if (DLBT_Startup(&params) == 0) {
        std::fprintf(stderr, "kit_bench: the kit did not start\n");
        return 3;
    }
    const auto wide = [](const char* text) { return std::filesystem::path(text).u16string(); };
    const std::u16string torrent = wide(argv[1]);
    const std::u16string save = wide(argv[2]);
    const std::u16string resume = argc > 3 ? wide(argv[3]) : std::u16string();
    const auto start = Clock::now();
    DLBT_HANDLE downloader = DLBT_Downloader_Initialize(torrent.c_str(), save.c_str(),
                                                        resume.c_str(), 1, 0, 0, 0, 0, 1, 1);
    if (downloader == nullptr) {
        std::fprintf(stderr, "kit_bench: the kit refused the torrent\n");
        return 4;
    }
    int polls = 0;
    int state = DLBT_STATE_QUEUED;
    auto nextPoll = start;
    while (state != DLBT_STATE_SEEDING && state != DLBT_STATE_FINISHED &&
           state != DLBT_STATE_ERROR) {
        if (Clock::now() >= nextPoll) {
            state = DLBT_Downloader_GetState(downloader);
            WindowPoll(downloader, state,
                       std::chrono::duration<double>(Clock::now() - start).count());
            ++polls;
            nextPoll += std::chrono::seconds(2);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            state = DLBT_Downloader_GetState(downloader);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("seconds=%.2f bytes=%llu state=%d polls=%d\n", seconds,
                static_cast<unsigned long long>(DLBT_Downloader_GetDownloadedBytes(downloader)),
                state, polls);
    std::fflush(stdout);
    const auto releaseStart = Clock::now();
    DLBT_Downloader_Release(downloader, 0);
    std::fprintf(stderr, "released in %.2fs\n",
                 std::chrono::duration<double>(Clock::now() - releaseStart).count());
    return state == DLBT_STATE_ERROR ? 5 : 0;
}
