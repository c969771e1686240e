/*
 * Wraps the system's file calls, for the most part answering 0 or an errno value instead of
 * throwing. Descriptors live in UniqueFd objects, so early returns close them. Copies go through
 * CopyContents, and a copy that fails is unlinked again. ReplaceFileWith orders its steps for
 * power cuts: sync the source, rename it or copy it over, then sync the target's folder.
 */
#include "FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "AtomicFile.h"
#include "UniqueFd.h"

namespace platform {
namespace {

// Must be asked right after the failing call, before another one changes errno. EIO stands in for
// an errno of 0, which callers would take for success.
int LastError() {
    return errno != 0 ? errno : EIO;
}

// Copies every byte from one open file to another.
int CopyContents(int from, int to) {
    struct stat info {};
    if (::fstat(from, &info) != 0) {
        return LastError();
    }
    // sendfile advances `offset` itself, so an interrupted or partial call goes on where it
    // stopped. The size was taken once: bytes appended to the source meanwhile are not copied.
    off_t offset = 0;
    while (offset < info.st_size) {
        const ssize_t sent =
            ::sendfile(to, from, &offset, static_cast<size_t>(info.st_size - offset));
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (sent == 0) {
            break;  // the file shrank under us; what is there is copied
        }
    }
    return 0;
}

// fsync works on the file and not on the descriptor, so this also flushes what was written through
// earlier ones. A link as the last part of the path fails with ELOOP.
int SyncFile(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file || ::fsync(file.get()) != 0) {
        return LastError();
    }
    return 0;
}

// The copy half of a move across filesystems: a synced temporary file beside `to`, renamed over
// it.
int CopyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!source) {
        return LastError();
    }
    std::filesystem::path temporary;
    UniqueFd copy = CreateTemporaryBeside(to, temporary);
    if (!copy) {
        return LastError();
    }
    int error = CopyContents(source.get(), copy.get());
    if (error == 0 && ::fsync(copy.get()) != 0) {
        error = LastError();
    }
    // Closes in either case, but an earlier error is the one reported.
    if (copy.close() != 0 && error == 0) {
        error = LastError();
    }
    if (error == 0 && ::rename(temporary.c_str(), to.c_str()) != 0) {
        error = LastError();
    }
    // `error` was saved before this unlink, which may change errno.
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

}  // namespace

std::optional<std::string> ReadFileHead(const std::filesystem::path& path, size_t limit) {
    // Non-blocking so that a FIFO or device in the path cannot hang the caller.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file) {
        return std::nullopt;
    }
    // Reads to the end instead of asking for the size first, because files under /proc and /sys do
    // not report the length of their content.
    std::string bytes;
    char chunk[16384];
    while (bytes.size() < limit) {
        // Never asks for more than is left: with a limit of 20000 the second read wants at most
        // 3616 bytes.
        const ssize_t got = ::read(file.get(), chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // A failure midway drops the bytes already read, so a caller does not take them for
            // the whole head.
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
}

// lstat looks at the link itself, so a link counts as existing even when its target is gone.
bool FileExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A link is not followed and gives EINVAL, as a folder does; `size` is set on success only.
int FileSize(const std::filesystem::path& path, int64_t& size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return LastError();
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    size = info.st_size;
    return 0;
}

// Follows links, as both stat and chmod do. The mask drops the file type bits that st_mode also
// carries: 0444 becomes 0644.
int ClearReadOnly(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return LastError();
    }
    if ((info.st_mode & S_IWUSR) == 0 &&
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        return LastError();
    }
    return 0;
}

int RemoveFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return LastError();
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    // unlink asks for write permission on the folder, not on the file, so a read-only file is
    // refused here by hand; ClearReadOnly lifts that. A link is removed itself, whatever its
    // target's mode.
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        return EACCES;
    }
    return ::unlink(path.c_str()) == 0 ? 0 : LastError();
}

int CopyFileExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0) {
        return LastError();
    }
    // O_EXCL fails with EEXIST when anything is at `to`. The unlink below is reached only after
    // this open succeeded, so it removes our own copy and not a file that was there before.
    UniqueFd copy(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (!copy) {
        return LastError();
    }
    int error = CopyContents(source.get(), copy.get());
    // The creation mode passed the umask; the copy gets the source's bits exactly.
    if (error == 0 && ::fchmod(copy.get(), info.st_mode & 07777) != 0) {
        error = LastError();
    }
    if (copy.close() != 0 && error == 0) {
        error = LastError();
    }
    if (error != 0) {
        ::unlink(to.c_str());
    }
    return error;
}

// After a successful link both names stand for one file, so a later write in place through one
// shows through the other; the fallback makes two separate files.
int LinkOrCopyExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        return 0;
    }
    // Filesystems without hard links, or links across them: a copy does as well.
    if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        // Errors such as EEXIST end here, as a copy would not help.
        return LastError();
    }
    return CopyFileExclusive(from, to);
}

int MakeExecutableLike(const std::filesystem::path& program, const std::filesystem::path& model) {
    struct stat info {};
    // Without a readable model, the program gets 0700. The owner's read and execute bits are added
    // in any case: a model of 0644 gives 0744.
    const mode_t mode = ::stat(model.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0700;
    return ::chmod(program.c_str(), mode | S_IRUSR | S_IXUSR) == 0 ? 0 : LastError();
}

// Leaves an empty file behind that holds the name; the caller opens it again by its path.
int CreateTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                        std::filesystem::path& path) {
    UniqueFd file = CreateTemporaryIn(folder, prefix, path);
    if (!file) {
        return LastError();
    }
    return file.close() == 0 ? 0 : LastError();
}

int CreateTemporaryFileBeside(const std::filesystem::path& target, std::filesystem::path& path) {
    UniqueFd file = CreateTemporaryBeside(target, path);
    if (!file) {
        return LastError();
    }
    return file.close() == 0 ? 0 : LastError();
}

// Removes regular files of this user whose names `matches` accepts and whose last change is at
// least `age` ago. A file that cannot be looked at or removed is passed over without changing the
// answer.
int RemoveOldFiles(const std::filesystem::path& folder,
                   const std::function<bool(std::string_view name)>& matches,
                   std::chrono::seconds age) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return LastError();
    }
    // The listing gets a descriptor of its own; every look and removal goes through `dir`, so
    // the folder cannot be swapped for another in between.
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (listing == nullptr) {
        return LastError();
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW makes a link show as a link, which the S_ISREG test then leaves
        // alone.
        if (name == "." || name == ".." || !matches(name) ||
            ::fstatat(dir.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        // A modification time in the future gives a negative difference, so such a file stays for
        // any `age` from zero up.
        if (now - changed >= age) {
            ::unlinkat(dir.get(), entry->d_name, 0);
        }
    }
    ::closedir(listing);
    return 0;
}

int MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL is how the kernel says that the filesystem does not know the flag; EEXIST, for a
    // taken name, is answered as it is.
    if (errno != EINVAL) {
        return LastError();
    }
    // A filesystem without no-replace renames: check, then rename.
    if (FileExists(to)) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

// O_EXCL does not follow a link at `path`, so even a dangling one gives EEXIST.
int CreateNewFile(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        return LastError();
    }
    return file.close() == 0 ? 0 : LastError();
}

int ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The content must be on the disk before the new name points to it.
    if (int error = SyncFile(from); error != 0) {
        return error;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (errno != EXDEV) {
            return LastError();
        }
        // rename cannot cross filesystems. The source is removed only after the copy has taken its
        // place, so a complete file exists at every moment.
        if (int error = CopyOver(from, to); error != 0) {
            return error;
        }
        ::unlink(from.c_str());
    }
    SyncFolderOf(to);
    return 0;
}

}  // namespace platform
