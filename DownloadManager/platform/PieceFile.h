#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/UniqueFd.h"

namespace platform {

// One file of a transfer's payload, read and written at offsets by several threads at once. Its
// cache calls keep the page cache from growing with the payload: a verified range is sent to the
// disk and dropped from the cache once written.
class PieceFile {
  public:
    // Opens `relative` below the save folder `folder` as OpenOwnFile does (no link followed, no
    // file of another user or that another user may write), for reading and writing, creating it
    // (and its folders) when `create` is set; for reading only when it is not. An `executable`
    // file written here gets the execute bits wherever it has read bits (an installer in the
    // package must stay runnable).
    std::error_code Open(const std::filesystem::path& folder, const std::filesystem::path& relative,
                         bool create, bool executable = false);

    bool writable() const { return writable_; }

    // Writes every byte at `offset`.
    std::error_code Write(int64_t offset, const char* data, size_t size) const;

    // Reads up to `size` bytes at `offset`; `got` is short only at the end of the file.
    std::error_code Read(int64_t offset, char* data, size_t size, size_t& got) const;

    // Reads exactly `size` bytes at `offset` when all of them are in the page cache, without
    // waiting for the disk; false when any is not (or on any error): read them with Read then.
    bool ReadCached(int64_t offset, char* data, size_t size) const;

    // Starts reading the range ahead, for a read that follows.
    void WillNeed(int64_t offset, int64_t size) const;

    // Starts writing the range's dirty pages to the disk without waiting.
    void StartWriteback(int64_t offset, int64_t size) const;

    // Drops the range's pages from the page cache, those already on the disk; it does not wait
    // for the disk, so pages still being written stay until the system reclaims them.
    void Drop(int64_t offset, int64_t size) const;

  private:
    UniqueFd fd_;
    bool writable_ = false;
};

}  // namespace platform
