#include "platform/OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code LastError() {
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

std::error_code Error(std::errc code) {
    return std::make_error_code(code);
}

bool OthersMayWrite(const struct stat& info) {
    return (info.st_mode & S_IWOTH) != 0 ||
           ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid());
}

// The kind, owner and mode of what `fd` opened, asked of the descriptor itself.
std::error_code CheckOwned(int fd, bool folder, struct stat& info) {
    if (::fstat(fd, &info) != 0) {
        return LastError();
    }
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        return Error(folder ? std::errc::not_a_directory : std::errc::invalid_argument);
    }
    if (info.st_uid != ::geteuid()) {
        return Error(std::errc::operation_not_permitted);
    }
    if (OthersMayWrite(info)) {
        return Error(std::errc::permission_denied);
    }
    return {};
}

// The parts of `relative`; nothing when it is absolute, empty or climbs out.
std::optional<std::vector<std::string>> PartsOf(const std::filesystem::path& relative) {
    if (relative.is_absolute()) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        std::string text = part.string();
        if (text == "..") {
            return std::nullopt;
        }
        if (!text.empty() && text != ".") {
            parts.push_back(std::move(text));
        }
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    return parts;
}

// Opens the file named by the last of `parts` below `folder`, each folder on the way checked.
std::error_code OpenChecked(const std::filesystem::path& folder,
                            const std::vector<std::string>& parts, bool create, mode_t mode,
                            UniqueFd& file, struct stat& info) {
    // The chosen folder is reached as its path says: links the player made in it are theirs.
    UniqueFd current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) {
        return LastError();
    }
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        const char* name = parts[k].c_str();
        if (create && ::mkdirat(current.get(), name, 0775) != 0 && errno != EEXIST) {
            return LastError();
        }
        UniqueFd next(::openat(current.get(), name, kFolderFlags));
        if (!next) {
            return LastError();
        }
        if (auto error = CheckOwned(next.get(), true, info)) {
            return error;
        }
        current = std::move(next);
    }
    // Not blocking, so that a planted pipe cannot hold the open; regular files ignore the flag.
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd opened(::openat(current.get(), parts.back().c_str(), flags, mode));
    if (!opened) {
        return LastError();
    }
    if (auto error = CheckOwned(opened.get(), false, info)) {
        return error;
    }
    file = std::move(opened);
    return {};
}

}  // namespace

std::error_code OpenOwnFile(const std::filesystem::path& folder,
                            const std::filesystem::path& relative, bool create, bool executable,
                            UniqueFd& file) {
    const auto parts = PartsOf(relative);
    if (!parts) {
        return Error(std::errc::invalid_argument);
    }
    struct stat info {};
    return OpenChecked(folder, *parts, create, executable ? 0775 : 0664, file, info);
}

std::error_code CheckOwnFile(const std::filesystem::path& folder,
                             const std::filesystem::path& relative, std::optional<int64_t> size) {
    const auto parts = PartsOf(relative);
    if (!parts) {
        return Error(std::errc::invalid_argument);
    }
    UniqueFd file;
    struct stat info {};
    if (auto error = OpenChecked(folder, *parts, false, 0, file, info)) {
        return error;
    }
    if (size && info.st_size != *size) {
        return Error(std::errc::invalid_argument);
    }
    return {};
}

}  // namespace platform
