// kit_resume_child: one download through the kit, for the tests that end a process midway.
//
//   kit_resume_child TORRENT SAVE RESUME STATUS SAVE_INTERVAL_SECONDS [EXIT_AT_BYTES]
//
// Rewrites STATUS every 50 ms with "state=<s> done=<bytes> first=<bytes done at the first poll
// past checking>". Without EXIT_AT_BYTES it runs to completion, releases and exits 0; with it,
// it returns from main as soon as that much is done, without releasing (the kit saves at exit).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kit/DLBT.h"
#include "kit/KitTesting.h"

namespace {

void WriteStatus(const std::string& path, int state, uint64_t done, int64_t first) {
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary, std::ios::trunc)
        << "state=" << state << " done=" << done << " first=" << first << "\n";
    std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s TORRENT SAVE RESUME STATUS INTERVAL [EXIT_AT]\n", argv[0]);
        return 2;
    }
    kit::testing::SetResumeSaveInterval(std::chrono::seconds(std::atoi(argv[5])));
    const uint64_t exitAt = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 0;
    const StartParams params;
    if (DLBT_Startup(&params) == 0) {
        return 3;
    }
    const auto wide = [](const char* text) { return std::filesystem::path(text).u16string(); };
    DLBT_HANDLE downloader = DLBT_Downloader_Initialize(
        wide(argv[1]).c_str(), wide(argv[2]).c_str(), wide(argv[3]).c_str(), 1, 0, 0, 0, 0, 1, 1);
    if (downloader == nullptr) {
        return 4;
    }
    int64_t first = -1;
    for (;;) {
        const int state = DLBT_Downloader_GetState(downloader);
        const uint64_t done = DLBT_Downloader_GetDownloadedBytes(downloader);
        if (first < 0 && state != DLBT_STATE_CHECKING && state != DLBT_STATE_QUEUED) {
            first = static_cast<int64_t>(done);
        }
        WriteStatus(argv[4], state, done, first);
        if (state == DLBT_STATE_ERROR) {
            return 5;
        }
        if (exitAt > 0 && done >= exitAt) {
            return 0;
        }
        if (state == DLBT_STATE_SEEDING) {
            return DLBT_Downloader_Release(downloader, 0) == 0 ? 0 : 6;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
