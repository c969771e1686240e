#include "kit/PollStatusRead.h"

#include "kit/detail/PolledFigures.h"

namespace kit {

struct PollStatusRead::Held {
    DLBT_HANDLE downloader = nullptr;
    Held* outer = nullptr;
    bool taken = false;
    std::optional<TransferFigures> figures;
};

namespace {

// The innermost open poll of this thread; each links to the one it was opened in.
thread_local PollStatusRead::Held* innermost = nullptr;

}  // namespace

PollStatusRead::PollStatusRead(DLBT_HANDLE downloader)
    : held_(std::make_unique<Held>(Held{downloader, innermost, false, std::nullopt})) {
    innermost = held_.get();
}

PollStatusRead::~PollStatusRead() {
    innermost = held_->outer;
}

std::optional<TransferFigures> PolledFigures(DLBT_HANDLE downloader, const FiguresRead& read) {
    for (PollStatusRead::Held* poll = innermost; poll != nullptr; poll = poll->outer) {
        if (poll->downloader != downloader) {
            continue;
        }
        if (!poll->taken) {
            poll->figures = read();
            poll->taken = true;  // after the read: one that faulted is tried again
        }
        return poll->figures;
    }
    return read();
}

}  // namespace kit
