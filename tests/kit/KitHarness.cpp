/*
 * Starts the kit for a test with its data and temporary folders redirected into scratch space, and
 * supplies the waiting tools. PollUntil rests on WaitFor, which repeats a condition every 50 ms
 * until it holds or a deadline passes. Reports arrive through a plain function, so they go into a
 * process-wide vector that a mutex guards.
 */
#include "KitHarness.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

void KitHarness::SetUp() {
    // Folders and environment variables are set up before DLBT_Startup, so paths the kit takes
    // from them already point into scratch space.
    std::filesystem::create_directories(DataHome());
    std::filesystem::create_directories(TempHome());
    ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    ::setenv("TMPDIR", TempHome().c_str(), 1);
    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
}

DLBT_HANDLE KitHarness::Download(const std::filesystem::path& torrent,
                                 const std::filesystem::path& save,
                                 const std::filesystem::path& resume) {
    const std::u16string torrentText = Wide(torrent);
    const std::u16string saveText = Wide(save);
    const std::u16string resumeText = Wide(resume);
    return DLBT_Downloader_Initialize(torrentText.c_str(), saveText.c_str(), resumeText.c_str(), 1,
                                      0, 0, 0, 0, 1, 1);
}

int KitHarness::PollUntil(DLBT_HANDLE downloader, const std::function<bool(int)>& done,
                          std::chrono::seconds limit, std::vector<int>* states) {
    int state = 0;
    WaitFor(
        [&] {
            // Captured by reference, so the last state read is returned on a time-out too; callers
            // must compare it.
            state = DLBT_Downloader_GetState(downloader);
            // Records changes, not polls: states 3, 3, 4, 3 are kept as 3, 4, 3.
            if (states != nullptr && (states->empty() || states->back() != state)) {
                states->push_back(state);
            }
            return done(state);
        },
        limit);
    return state;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace {

std::mutex reportLogMutex;
std::vector<int32_t> reportLog;

bool RecordReport(int32_t result, DLBT_HANDLE) {
    std::lock_guard lock(reportLogMutex);
    reportLog.push_back(result);
    return true;
}

}  // namespace

void ReportLog::Listen() {
    DLBT_SetReportCallback(&RecordReport);
}

std::vector<int32_t> ReportLog::Results() {
    std::lock_guard lock(reportLogMutex);
    return reportLog;
}

int64_t ReportLog::Count(int32_t result) {
    std::lock_guard lock(reportLogMutex);
    return std::count(reportLog.begin(), reportLog.end(), result);
}
