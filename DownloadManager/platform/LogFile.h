#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// A log file opened for appending only. Each line goes out in one write, so lines of several
// writers (threads or processes) never interleave.
class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens `path` for appending, created private (0600) when missing. A symbolic link in its
    // place is refused (ELOOP), and the descriptor is not inherited by programs started later.
    std::error_code Open(const std::filesystem::path& path);

    // Appends `line` at the end of the file.
    std::error_code Append(std::string_view line);

    bool is_open() const { return fd_ >= 0; }

  private:
    void Close();

    int fd_ = -1;
};

}  // namespace platform
