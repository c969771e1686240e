#pragma once

#include <memory>

#include "kit/DLBT.h"

namespace kit {

// One poll of a downloader. While it lives, on the thread that made it, DLBT_Downloader_GetState
// and the display getters (progress, speed, total size, bytes done) of `downloader` answer from
// one engine status read, taken by the first of them. Every other operation reads afresh, the
// state hooks' own queries included. Open it around the reads of one poll only: a decision
// taken after the poll (which report a release sends) wants a fresh state.
class PollStatusRead {
  public:
    explicit PollStatusRead(DLBT_HANDLE downloader);
    ~PollStatusRead();
    PollStatusRead(const PollStatusRead&) = delete;
    PollStatusRead& operator=(const PollStatusRead&) = delete;

    struct Held;  // the read, once taken

  private:
    std::unique_ptr<Held> held_;
};

}  // namespace kit
