#pragma once

#include <chrono>

#include "kit/DLBT.h"

namespace kit {

// The process's listener for finished downloads (DLBT_SetCompletionCallback): told on the
// engine's alert thread the moment a downloader's last wanted piece passed its hash, so that a
// caller can time a download without waiting for its next poll.
void SetCompletionListener(DLBT_COMPLETION_FUNCTION listener);
void NotifyCompletion(DLBT_HANDLE downloader, std::chrono::system_clock::time_point when);

}  // namespace kit
