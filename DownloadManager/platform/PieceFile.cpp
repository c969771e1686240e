/*
 * Reads and writes one payload file at explicit offsets and steers how much of it stays in the
 * page cache. OpenOwnFile does the checked open; the transfers then use positioned calls that
 * leave the shared file position alone, so threads need no lock between them. The cache calls are
 * hints whose results are ignored.
 */
#include "platform/PieceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/OwnFile.h"

namespace platform {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code PieceFile::Open(const std::filesystem::path& folder,
                                const std::filesystem::path& relative, bool create,
                                bool executable) {
    if (const auto error = OpenOwnFile(folder, relative, create, executable, fd_)) {
        return error;
    }
    const int fd = fd_.get();
    writable_ = create;
    // The mode given at creation has no effect on a file that already exists, so the execute bits
    // are added here.
    if (create && executable) {
        // A file that was there before (a resumed download) was made without them.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0) {
            // Shifting the read bits right by two turns them into execute bits: 0640 gives 0440 >>
            // 2 = 0110 and so 0750. Someone without read access gains nothing.
            const mode_t mode = (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2);
            if (::fchmod(fd, mode) != 0) {
                return LastError();
            }
        }
    }
    return {};
}

std::error_code PieceFile::Write(int64_t offset, const char* data, size_t size) const {
    while (size > 0) {
        // A write may take fewer bytes than asked, so pointer, size and offset advance together
        // and the loop sends the rest.
        const ssize_t wrote = ::pwrite(fd_.get(), data, size, offset);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
        offset += wrote;
    }
    return {};
}

std::error_code PieceFile::Read(int64_t offset, char* data, size_t size, size_t& got) const {
    got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd_.get(), data + got, size - got, offset + int64_t(got));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        // Zero means the end of the file; got then holds the shorter count and the result is still
        // success.
        if (read == 0) {
            break;
        }
        got += static_cast<size_t>(read);
    }
    return {};
}

bool PieceFile::ReadCached(int64_t offset, char* data, size_t size) const {
    while (size > 0) {
        iovec vector{data, size};
        // RWF_NOWAIT may return just the cached beginning. With 8192 bytes asked and 4096 cached,
        // the first call returns 4096 and the next fails with EAGAIN, so the answer is false
        // although half of data is already overwritten.
        const ssize_t read = ::preadv2(fd_.get(), &vector, 1, offset, RWF_NOWAIT);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return false;  // not cached (EAGAIN), not supported, past the end or failed
        }
        data += read;
        size -= static_cast<size_t>(read);
        offset += read;
    }
    return true;
}

void PieceFile::WillNeed(int64_t offset, int64_t size) const {
    ::posix_fadvise(fd_.get(), offset, size, POSIX_FADV_WILLNEED);
}

void PieceFile::StartWriteback(int64_t offset, int64_t size) const {
    if (writable_) {
        ::sync_file_range(fd_.get(), offset, size, SYNC_FILE_RANGE_WRITE);
    }
}

// Dirty pages are not dropped, so StartWriteback has to come well before this to have an effect.
void PieceFile::Drop(int64_t offset, int64_t size) const {
    ::posix_fadvise(fd_.get(), offset, size, POSIX_FADV_DONTNEED);
}

}  // namespace platform
