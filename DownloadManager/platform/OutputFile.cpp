/*
 * Owns one file descriptor, -1 when closed, through which bytes are appended to a file and pushed
 * to the disk. Open examines the descriptor it got and stores it only once the checks pass, so a
 * refused file leaves the object closed. Failures come back as codes built from errno, which
 * therefore has to be read before another call can change it.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "AtomicFile.h"

namespace platform {
namespace {

std::error_code LastError() {
    // EIO stands in for an errno of 0, since a zero code would read as success.
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

}  // namespace

OutputFile::~OutputFile() {
    Close();
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor has to be closed before it is overwritten, or it would leak.
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::error_code OutputFile::Open(const std::filesystem::path& path) {
    Close();
    // Non-blocking, so that a FIFO planted under the name cannot hang the open.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return LastError();
    }
    struct stat info {};
    std::error_code error;
    if (::fstat(fd, &info) != 0) {
        error = LastError();
    } else if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else if (info.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::operation_not_permitted);
    }
    // The error was captured above, before this close can overwrite errno.
    if (error) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return {};
}

std::error_code OutputFile::Size(int64_t& size) const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return LastError();
    }
    size = info.st_size;
    return {};
}

// No seek is needed afterwards: O_APPEND places each write at the current end, which is now 0.
std::error_code OutputFile::Truncate() {
    return ::ftruncate(fd_, 0) == 0 ? std::error_code() : LastError();
}

std::error_code OutputFile::Append(std::string_view bytes) {
    return WriteAll(fd_, bytes) ? std::error_code() : LastError();
}

std::error_code OutputFile::StartWriteBack(int64_t offset, int64_t length) const {
    return ::sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE) == 0 ? std::error_code()
                                                                              : LastError();
}

std::error_code OutputFile::AwaitWriteBack(int64_t offset, int64_t length) const {
    // In order: wait for pages already being written, start the remaining dirty ones, then wait
    // for those. File metadata is not flushed by this.
    constexpr unsigned kFlags =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    return ::sync_file_range(fd_, offset, length, kFlags) == 0 ? std::error_code() : LastError();
}

std::error_code OutputFile::Close() {
    if (fd_ < 0) {
        return {};
    }
    // fd_ becomes -1 even when closing fails. Linux has released the number by then, and a second
    // close could hit a file opened since.
    return ::close(std::exchange(fd_, -1)) == 0 ? std::error_code() : LastError();
}

}  // namespace platform
