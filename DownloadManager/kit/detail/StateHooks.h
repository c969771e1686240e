#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "kit/DLBT.h"
#include "kit/SourceCounters.h"

// What the state query does besides answering: takes the report baselines at the first
// downloading state of the process and reports the first completion and the first failure.
namespace kit {

class StateHooks {
  public:
    // Fills the record; false when the kit refuses.
    using InfoQuery = std::function<bool(DownloaderInfo&)>;

    void OnState(int state, DLBT_HANDLE downloader, DLBT_REPORT_FUNCTION report,
                 const InfoQuery& query);

    ReportBaselines Baselines() const;

  private:
    void TakeBaselines(uint64_t download, uint64_t upload);

    std::atomic<bool> baselineAttempted_{false};
    std::atomic<bool> completionReported_{false};
    std::atomic<bool> errorReported_{false};
    mutable std::mutex baselineMutex_;
    ReportBaselines baselines_;
};

}  // namespace kit
