/*
 * Opens and creates folders and files relative to an open folder descriptor, so that a path
 * swapped later cannot redirect the work. Folders go through OpenCheckedAt, which hands out a
 * descriptor only after its owner and mode pass; OpenSearched is the exception, for a parent that
 * serves just to reach a child. Unique names come from RandomSuffix, and a collision is settled by
 * the kernel refusing to create what exists. WriteFileAtomically builds on CreateTemporary and a
 * rename within the same folder. The stored path is kept for callers and for building child paths,
 * not for opening what lies inside.
 */
#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>

#include "platform/AtomicFile.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kUniqueNameAttempts = 100;

std::error_code LastError() {
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

std::error_code Error(std::errc code) {
    return std::make_error_code(code);
}

// One path component: no separator, not empty, not "." or "..", no NUL.
bool IsPlainName(std::string_view name) {
    // The explicit length of 2 keeps the NUL in the search set. A name with a NUL inside would be
    // cut short by c_str() and reach the kernel as a different name.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Six characters for a unique name, from a generator seeded once per process.
std::string RandomSuffix() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    // The generator is shared by all threads and changes with each draw, hence the lock.
    std::lock_guard lock(mutex);
    // The bounds are inclusive: the array has 62 characters plus the terminator, so sizeof is 63
    // and the last index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(6, '\0');
    for (char& c : suffix) {
        c = kAlphabet[pick(generator)];
    }
    return suffix;
}

// Owner and mode, asked of the descriptor itself.
std::error_code CheckOwnerAndMode(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return LastError();
    }
    if (!S_ISDIR(info.st_mode)) {
        return Error(std::errc::not_a_directory);
    }
    if (info.st_uid != ::geteuid()) {
        return Error(std::errc::operation_not_permitted);
    }
    // Mode 0755 passes, since others may read; 0775 is refused even when the group is the user's
    // own.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Error(std::errc::permission_denied);
    }
    return {};
}

std::error_code OpenCheckedAt(int parent, const std::string& name, UniqueFd& fd) {
    UniqueFd opened(::openat(parent, name.c_str(), kFolderFlags));
    if (!opened) {
        return LastError();
    }
    if (auto error = CheckOwnerAndMode(opened.get())) {
        return error;
    }
    // Assigned only after the check, so on failure the caller's descriptor stays as it was.
    fd = std::move(opened);
    return {};
}

// Creates `name` inside `parent` when missing and opens it checked.
std::error_code OpenChildAt(int parent, std::string_view name, UniqueFd& fd) {
    if (!IsPlainName(name)) {
        return Error(std::errc::invalid_argument);
    }
    const std::string childName(name);
    // An existing entry is no error here: OpenCheckedAt decides whether it is a folder of this
    // user. Its mode is not changed to 0700.
    if (::mkdirat(parent, childName.c_str(), 0700) != 0 && errno != EEXIST) {
        return LastError();
    }
    return OpenCheckedAt(parent, childName, fd);
}

// Creates a new folder `prefix` + six random characters inside `parent` and opens it checked.
std::error_code CreateUniqueChildAt(int parent, std::string_view prefix, UniqueFd& fd,
                                    std::string& name) {
    // A taken name leads to a new draw, any other failure ends the loop at once. After 100
    // collisions the caller gets file_exists.
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        std::string candidate = std::string(prefix) + RandomSuffix();
        if (!IsPlainName(candidate)) {
            return Error(std::errc::invalid_argument);
        }
        if (::mkdirat(parent, candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return LastError();
        }
        name = std::move(candidate);
        // If this check fails, the new folder stays on the disk and name already holds its name.
        return OpenCheckedAt(parent, name, fd);
    }
    return Error(std::errc::file_exists);
}

}  // namespace

std::error_code PrivateFolder::OpenSearched(const std::filesystem::path& path,
                                            PrivateFolder& folder) {
    folder.fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folder.path_ = path;
    return folder.fd_ ? std::error_code() : LastError();
}

std::error_code PrivateFolder::Open(const std::filesystem::path& path, PrivateFolder& folder) {
    // A trailing "/" would make the kernel follow a link in the last part.
    std::string plain = path.string();
    // "/a/b//" becomes "/a/b", while the size test keeps "/" itself from becoming empty.
    while (plain.size() > 1 && plain.back() == '/') {
        plain.pop_back();
    }
    if (auto error = OpenCheckedAt(AT_FDCWD, plain, folder.fd_)) {
        return error;
    }
    folder.path_ = plain;
    return {};
}

std::error_code PrivateFolder::OpenChildOf(const std::filesystem::path& parent,
                                           std::string_view name, PrivateFolder& child) {
    // The parent's descriptor is closed when this returns; the child has its own and does not
    // depend on it.
    PrivateFolder searched;
    const std::error_code error = OpenSearched(parent, searched);
    return error ? error : searched.OpenChild(name, child);
}

std::error_code PrivateFolder::CreateUniqueChildOf(const std::filesystem::path& parent,
                                                   std::string_view prefix, PrivateFolder& child) {
    PrivateFolder searched;
    const std::error_code error = OpenSearched(parent, searched);
    return error ? error : searched.CreateUniqueChild(prefix, child);
}

std::error_code PrivateFolder::OpenChild(std::string_view name, PrivateFolder& child) const {
    if (auto error = OpenChildAt(fd_.get(), name, child.fd_)) {
        return error;
    }
    // Set only after success, so a failed call leaves the child's path and descriptor unchanged.
    child.path_ = path_ / name;
    return {};
}

std::error_code PrivateFolder::CreateUniqueChild(std::string_view prefix,
                                                 PrivateFolder& child) const {
    std::string name;
    if (auto error = CreateUniqueChildAt(fd_.get(), prefix, child.fd_, name)) {
        return error;
    }
    child.path_ = path_ / name;
    return {};
}

std::error_code PrivateFolder::OpenForAppending(std::string_view name, UniqueFd& file) const {
    if (!IsPlainName(name)) {
        return Error(std::errc::invalid_argument);
    }
    // The string copy supplies the terminator a string_view may lack, and lives until the call has
    // returned.
    UniqueFd opened(::openat(fd_.get(), std::string(name).c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!opened) {
        return LastError();
    }
    file = std::move(opened);
    return {};
}

std::error_code PrivateFolder::CreateTemporary(std::string_view prefix, UniqueFd& file,
                                               std::string& name) const {
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        std::string candidate = std::string(prefix) + RandomSuffix();
        if (!IsPlainName(candidate)) {
            return Error(std::errc::invalid_argument);
        }
        // O_EXCL never follows a link: a planted one makes the name taken.
        UniqueFd created(::openat(fd_.get(), candidate.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (created) {
            file = std::move(created);
            name = std::move(candidate);
            return {};
        }
        // Only a taken name is worth another attempt; a full disk or missing permission would fail
        // again.
        if (errno != EEXIST) {
            return LastError();
        }
    }
    return Error(std::errc::file_exists);
}

std::error_code PrivateFolder::WriteFileAtomically(std::string_view name,
                                                   std::string_view bytes) const {
    // The final name needs its own check, because the decorated temporary name would hide a bad
    // one: ".." becomes "...." plus the suffix, which is a plain name.
    if (!IsPlainName(name)) {
        return Error(std::errc::invalid_argument);
    }
    UniqueFd file;
    std::string temporary;
    // For "state" the temporary is ".state." plus six characters. It lies in the same folder
    // because a rename cannot cross file systems.
    if (auto error = CreateTemporary("." + std::string(name) + ".", file, temporary)) {
        return error;
    }
    std::error_code error;
    const bool written = WriteAll(file.get(), bytes);
    // The content is synced before the rename; otherwise a crash could leave the new name on a
    // file whose bytes never reached the disk.
    if (!written || ::fsync(file.get()) != 0) {
        error = LastError();
    }
    // Closing comes before the rename so that an error it reports still leaves the old file in
    // place. An earlier error takes precedence over this one.
    if (const int closeError = file.close(); closeError != 0 && !error) {
        error = std::error_code(closeError, std::generic_category());
    }
    if (!error &&
        ::renameat(fd_.get(), temporary.c_str(), fd_.get(), std::string(name).c_str()) != 0) {
        error = LastError();
    }
    // Whatever step failed, name still has its old content and the temporary is removed. The error
    // was saved before unlinkat can change errno.
    if (error) {
        ::unlinkat(fd_.get(), temporary.c_str(), 0);
        return error;
    }
    ::fsync(fd_.get());
    // The folder sync just above makes the rename itself last through a crash. Its failure is not
    // reported, as the new content is already in place under name.
    return {};
}

}  // namespace platform
