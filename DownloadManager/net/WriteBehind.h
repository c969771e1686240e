#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/OutputFile.h"

// Sends a growing file's bytes on to the disk on a thread of its own while the writer goes on:
// each window is started as soon as it is complete, then the window before it is waited on, so
// the final sync finds little left and the bytes not yet on the disk stay within a few windows.
// The writer waits only when it runs that far ahead of the disk.
class WriteBehind {
  public:
    static constexpr int64_t kWindow = int64_t{8} << 20;
    // Complete windows not yet known to be on the disk before the writer waits.
    static constexpr int64_t kAhead = 2;

    // For the bytes of `file` from `from` on; the file stays open while this object lives.
    // Throws std::system_error when no thread can be had.
    WriteBehind(const platform::OutputFile& file, int64_t from);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Stops without waiting for the disk: the sync before the file is used does that.
    ~WriteBehind() = default;

    // The file now ends at `end`; waits while the disk is too far behind.
    void Advance(int64_t end);

  private:
    void Run(const std::stop_token& stop);

    const platform::OutputFile& file_;
    const int64_t from_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    int64_t complete_;     // the end of the last complete window
    int64_t onDisk_;       // the bytes before this are on the disk
    std::jthread thread_;  // last: starts once the rest is set up, and stops first
};
