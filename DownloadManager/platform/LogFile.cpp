/*
 * Owns one append-only descriptor, where -1 means closed. Open() lets go of the former file first,
 * Append() needs a successful Open(), and moving hands the descriptor over so that one object
 * closes it.
 */
#include "LogFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

}  // namespace

LogFile::~LogFile() {
    Close();
}

LogFile::LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void LogFile::Close() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

std::error_code LogFile::Open(const std::filesystem::path& path) {
    // The old file is closed even when the new one then fails to open, which leaves the log
    // closed.
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ < 0 ? LastError() : std::error_code();
}

std::error_code LogFile::Append(std::string_view line) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    // One call for the whole line; only a short write (a full disk, a signal) needs another.
    while (!line.empty()) {
        const ssize_t written = ::write(fd_, line.data(), line.size());
        if (written < 0) {
            // A signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        // Keeps only the unwritten rest: if 60 of 100 bytes went out, the next call writes the
        // last 40.
        line.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}  // namespace platform
