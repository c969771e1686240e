#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// A file of this user written at its end: the partial file of a transfer, a log. It is opened
// without following a link, and only when it is a regular file of the user's own, so that a
// file planted in a shared folder is never written through. A short line goes out in one write,
// so the lines of several writers (threads or processes) never interleave.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` for appending, creating it private (0600) when it does not exist. Refuses a
    // link (ELOOP), anything but a regular file (EINVAL) and another user's file (EPERM).
    std::error_code Open(const std::filesystem::path& path);

    bool is_open() const { return fd_ >= 0; }

    // The bytes the file holds now.
    std::error_code Size(int64_t& size) const;

    // Empties the file; later writes start at its beginning.
    std::error_code Truncate();

    // Writes every byte at the end of the file.
    std::error_code Append(std::string_view bytes);

    // Starts writing the bytes in [offset, offset + length) to the disk without waiting, so
    // that a long file does not pile up unwritten in memory until its final sync. This and
    // AwaitWriteBack may run on another thread while this one appends.
    std::error_code StartWriteBack(int64_t offset, int64_t length) const;

    // Waits until the bytes in [offset, offset + length) are on their way to the disk and
    // written, starting what has not been started.
    std::error_code AwaitWriteBack(int64_t offset, int64_t length) const;

    // Closes the file and answers what closing said; a file that is not open closes fine.
    std::error_code Close();

  private:
    int fd_ = -1;
};

}  // namespace platform
