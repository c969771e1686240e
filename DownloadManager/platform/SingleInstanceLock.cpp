/*
 * Tries a non-blocking flock on a file in the runtime folder and records the result. The
 * constructor does all the work: it builds the path, opens and checks the file and tries the lock.
 * Only success moves the descriptor into file_, which keeps the lock; on the other paths the local
 * descriptor closes on return.
 */
#include "SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "UserPaths.h"

namespace platform {
namespace {

std::error_code LastError() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

// Fixed ASCII ranges, unlike isalnum, do not depend on the locale, so a name gives the same file
// in every process.
bool PlainCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

std::string SingleInstanceLock::FileNameFor(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string file;
    // A space is 0x20, so "a b" becomes "a%20b.lock". "%" is encoded too, which keeps different
    // names apart. The byte must be unsigned, or c >> 4 could be a negative index.
    for (const unsigned char c : name) {
        if (PlainCharacter(c)) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += kHex[c >> 4];
            file += kHex[c & 0xF];
        }
    }
    return file + ".lock";
}

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
    const std::filesystem::path folder = RuntimeFolder();
    if (folder.empty()) {
        error_ = std::make_error_code(std::errc::no_such_file_or_directory);
        return;
    }
    path_ = folder / FileNameFor(name);
    UniqueFd file(
        ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        error_ = LastError();
        return;
    }
    // A file planted by someone else must not decide whether we run.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        error_ = std::make_error_code(std::errc::permission_denied);
        return;
    }
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // The lock being taken is an outcome and not an error, so error_ stays empty.
        if (errno == EWOULDBLOCK) {
            outcome_ = Outcome::HeldElsewhere;
        } else {
            error_ = LastError();
        }
        return;
    }
    file_ = std::move(file);
    outcome_ = Outcome::Acquired;
}

}  // namespace platform
