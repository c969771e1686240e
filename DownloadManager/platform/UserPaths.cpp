#include "UserPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// An environment value that names an absolute path, or nothing.
std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

std::mutex productNameMutex;
std::string productName = "RIRevadodora";

}  // namespace

std::filesystem::path ProgramPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

void SetProductName(const std::string& name) {
    std::lock_guard lock(productNameMutex);
    productName = name;
}

std::string ProductTempFolder() {
    std::lock_guard lock(productNameMutex);
    return TempFolder() + productName;
}

std::filesystem::path HomeFolder() {
    if (auto home = AbsoluteFromEnvironment("HOME"); !home.empty()) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path ConfigHome() {
    auto folder = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    return folder.empty() ? HomeFolder() / ".config" : folder;
}

std::filesystem::path DataHome() {
    auto folder = AbsoluteFromEnvironment("XDG_DATA_HOME");
    return folder.empty() ? HomeFolder() / ".local" / "share" : folder;
}

std::string TempFolder() {
    std::string folder = AbsoluteFromEnvironment("TMPDIR").string();
    if (folder.empty()) {
        folder = "/tmp";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::filesystem::path RuntimeFolder() {
    auto folder = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid()) {
        return folder;
    }
    folder = TempFolder() + "twbt-runtime-" + std::to_string(::getuid());
    // Another user may have planted the folder first: use it only when it is ours and private.
    if (!EnsurePrivateFolder(folder) || ::lstat(folder.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

bool EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
