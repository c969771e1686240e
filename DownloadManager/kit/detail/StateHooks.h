#pragma once

#include <atomic>
#include <functional>

#include "kit/DLBT.h"

// What the state query does besides answering: takes the report baselines at the first
// downloading state of the process and reports the first completion and the first failure.
namespace kit {

class StateHooks {
  public:
    // Fills the record; false when the kit refuses.
    using InfoQuery = std::function<bool(DownloaderInfo&)>;

    void OnState(int state, DLBT_HANDLE downloader, DLBT_REPORT_FUNCTION report,
                 const InfoQuery& query);

  private:
    std::atomic<bool> baselineAttempted_{false};
    std::atomic<bool> completionReported_{false};
    std::atomic<bool> errorReported_{false};
};

// The hooks of this process.
StateHooks& ProcessHooks();

}  // namespace kit
