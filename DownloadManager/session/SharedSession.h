#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "kit/DLBT.h"
#include "session/AutoResetEvent.h"
#include "session/FileTable.h"
#include "session/SessionState.h"

namespace session {

// What the session shares with its download worker. The worker co-owns it, so a worker that
// outlives the session still touches only live data. Writers keep this order: the downloader
// handle, the flags, the row's start time, the target path and current_index, and the state last,
// so that a poll that sees SESSION_DOWNLOADING sees the rest of that file; the stop flag is
// written before the event is signalled.
struct SharedSession {
    FileTable files;
    std::atomic<int32_t> state{SESSION_PREPARING};
    std::atomic<DLBT_HANDLE> downloader{nullptr};
    std::atomic<uint8_t> stop{0};
    // Made before any worker starts, only when there is more than one file.
    std::unique_ptr<AutoResetEvent> betweenFiles;
    std::atomic<bool> freeSpaceChecked{false};
    std::atomic<bool> resumed{false};
    // When each row's downloader was created, milliseconds since 1970; 0 for never.
    std::array<std::atomic<int64_t>, kFileTableEntries> startedMs{};
    // The current file's resume file; written by the worker before it publishes the state.
    std::filesystem::path resumePath;

    QDateTime StartedAt(size_t row) const {
        const int64_t ms = startedMs[row].load();
        return ms == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms);
    }
};

}  // namespace session
