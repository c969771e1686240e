/*
 * Streams a file through one buffer. The type is checked on the open descriptor, so the file
 * examined is the file read.
 */
#include "FileChunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "UniqueFd.h"

namespace platform {

int ReadFileChunks(const std::filesystem::path& path, size_t chunkSize,
                   const std::function<void(std::span<const unsigned char>)>& consume) {
    // Non-blocking open, so that a FIFO put in the file's place cannot hang the caller.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!file) {
        return errno != 0 ? errno : EIO;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return errno != 0 ? errno : EIO;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    // With an empty buffer, read would answer 0 at once, which looks like the end of the file.
    std::vector<unsigned char> buffer(chunkSize > 0 ? chunkSize : 1);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno != 0 ? errno : EIO;
        }
        if (got == 0) {
            return 0;
        }
        // The span points into the buffer that the next read overwrites, so `consume` must copy
        // what it keeps. Pieces handed over before a read error are not taken back.
        consume(std::span<const unsigned char>(buffer.data(), static_cast<size_t>(got)));
    }
}

}  // namespace platform
