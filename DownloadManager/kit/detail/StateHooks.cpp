/*
 * Turns repeated state queries into one-time actions: each flag is exchanged to true, and only the
 * call that found it false goes on, even when several threads query at once. The baselines have a
 * mutex, so a reader gets both figures from the same query.
 */
#include "kit/detail/StateHooks.h"

namespace kit {

void StateHooks::TakeBaselines(uint64_t download, uint64_t upload) {
    std::lock_guard lock(baselineMutex_);
    baselines_ = {download, upload, true};
}

ReportBaselines StateHooks::Baselines() const {
    std::lock_guard lock(baselineMutex_);
    return baselines_;
}

void StateHooks::OnState(int state, DLBT_HANDLE downloader, DLBT_REPORT_FUNCTION report,
                         const InfoQuery& query) {
    // A failed query is not repeated: the baselines then stay untaken for the process.
    if (state == DLBT_STATE_DOWNLOADING && !baselineAttempted_.exchange(true)) {
        DownloaderInfo info;
        if (query(info)) {
            TakeBaselines(info.totalDownloaded, info.totalUploaded);
        }
    }
    // The flag is spent only in the seeding state, but also when `report` is null.
    if (state == DLBT_STATE_SEEDING && !completionReported_.exchange(true) && report != nullptr) {
        report(0, downloader);
    }
    if (state == DLBT_STATE_ERROR && !errorReported_.exchange(true) && report != nullptr) {
        report(1, downloader);
    }
}

}  // namespace kit
