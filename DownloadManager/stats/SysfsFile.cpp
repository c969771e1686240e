/*
 * Reads small text files in three layers: raw bytes up to a limit, then the text before the first
 * line end or NUL, then that text as a number. A failure in a lower layer passes up as an empty
 * optional.
 */
#include "stats/SysfsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/UniqueFd.h"

namespace stats {

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, size_t limit) {
    // O_NONBLOCK keeps the open from waiting should the path be a FIFO.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return std::nullopt;
    }
    std::string bytes(limit, '\0');
    size_t done = 0;
    while (done < limit) {
        // A read may return fewer bytes than asked for, so reading goes on until end of file or
        // `limit`.
        const ssize_t n = ::read(fd.get(), bytes.data() + done, limit - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::optional<std::string> ReadAttribute(const std::filesystem::path& path) {
    auto text = ReadSmallFile(path);
    if (text) {
        const size_t end = text->find_first_of(std::string_view("\n\0", 2));
        if (end != std::string::npos) {
            text->resize(end);
        }
    }
    return text;
}

std::optional<long> ReadNumberAttribute(const std::filesystem::path& path) {
    const auto text = ReadAttribute(path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be used up: "12" gives 12, while "12 kB" is refused for what follows the
    // digits.
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace stats
