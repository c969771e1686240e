#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "session/SessionState.h"

namespace session {

// What the kit says about the current downloader.
struct DownloaderFigures {
    float progress = 0;  // percent
    uint32_t speed = 0;  // bytes per second
    uint64_t total = 0;  // bytes
    uint64_t done = 0;   // bytes
};

struct BarUpdate {
    int position = 0;
    QString label;
    bool operator==(const BarUpdate&) const = default;
};

// What one poll shows for a kit state.
struct KitStateDisplay {
    std::optional<BarUpdate> bar;
    std::optional<QString> status;
    std::optional<SessionState> nextState;
    bool resumed = false;  // the kit checks files it had: the file is being resumed
};

// The status line holds at most this many characters.
inline constexpr qsizetype kStatusTextLength = 260;

// Whether the display of the kit state needs the downloader's figures.
bool NeedsFigures(int kitState);

// The bar at the integer part of the progress, labelled with it.
BarUpdate BarFromProgress(float progress);

// The status line while downloading: speed, size done and total, percentage, time left.
QString DownloadLine(const DownloaderFigures& figures);

// The poll's display of a kit state; states above 8 change nothing.
KitStateDisplay DisplayForKitState(int kitState, const DownloaderFigures& figures);

}  // namespace session
