#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "net/WriteBehind.h"
#include "platform/OutputFile.h"

// The partial file as a transfer writes it: the small pieces the network hands over gather in
// one bounded buffer and reach the file in large writes, and the file's bytes are sent on to the
// disk while the transfer goes on (WriteBehind), so the final sync finds little left to do. Only
// bytes that reached the file count: the buffer is flushed before an attempt ends, so a
// continuation starts from what the file holds.
class BodyWriter {
  public:
    static constexpr size_t kBufferSize = size_t{1} << 20;

    BodyWriter() = default;
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // Opens `path` for appending after the bytes it holds.
    std::error_code Open(const std::filesystem::path& path);
    bool is_open() const { return file_.is_open(); }

    // The bytes the file holds, those still in the buffer not counted.
    std::error_code Size(int64_t& size) const { return file_.Size(size); }

    // Empties the file; later bytes start at its beginning.
    std::error_code Truncate();

    // Adds bytes after the last ones; they reach the file when the buffer fills, or at Flush.
    // ENOMEM when the buffer cannot be had.
    std::error_code Append(std::string_view bytes);

    // Writes what the buffer holds to the file.
    std::error_code Flush();

    // Flushes and closes the file; answers the first failure of the two.
    std::error_code Close();

  private:
    std::error_code Write(std::string_view bytes);
    void StartWriteBehind();

    platform::OutputFile file_;
    std::unique_ptr<char[]> buffer_;
    size_t buffered_ = 0;
    int64_t end_ = 0;                    // where the file ends: the next write lands here
    std::optional<WriteBehind> behind_;  // after the file: goes before it closes
};
