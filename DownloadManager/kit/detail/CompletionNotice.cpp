/*
 * Keeps one process-wide callback in an atomic, so one thread may replace it while another reports
 * a finished download.
 */
#include "kit/detail/CompletionNotice.h"

#include <atomic>

namespace kit {
namespace {

std::atomic<DLBT_COMPLETION_FUNCTION> listener{nullptr};

}  // namespace

void SetCompletionListener(DLBT_COMPLETION_FUNCTION completed) {
    listener = completed;
}

void NotifyCompletion(DLBT_HANDLE downloader, std::chrono::system_clock::time_point when) {
    // Loaded once, so the pointer tested is the pointer called.
    if (const auto completed = listener.load()) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
        completed(downloader, static_cast<int64_t>(micros.count()));
    }
}

}  // namespace kit
