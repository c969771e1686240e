#pragma once

#include <functional>
#include <optional>

#include "kit/DLBT.h"
#include "kit/detail/TransferTypes.h"

namespace kit {

using FiguresRead = std::function<std::optional<TransferFigures>()>;

// The figures the poll's getters answer for `downloader`: the read of the innermost open
// PollStatusRead of it on this thread, taken with `read` the first time; without one, `read`.
std::optional<TransferFigures> PolledFigures(DLBT_HANDLE downloader, const FiguresRead& read);

}  // namespace kit
