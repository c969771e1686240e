/*
 * Works out the per-user folders from environment variables and fallbacks, and opens the temporary
 * ones as checked PrivateFolder objects. The choices for the temporary and the product folder live
 * in one record under a mutex: the public functions lock it and call the "Locked" helpers, which
 * must not call back into the public ones, as the mutex is not recursive. The product folder lies
 * inside the temporary one, so each request for it settles that one first. A std::error_code that
 * tests true is a failure, so `if (OpenX(...))` reads "if it failed".
 */
#include "platform/UserPaths.h"

#include <glog/logging.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Nothing can be created under a path that starts with a device file.
constexpr const char* kNowhere = "/dev/null/";

// An environment value that names an absolute path, without trailing "/", or nothing.
std::string AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A relative value counts as unset. "/tmp//" gives "/tmp", while "/" stays whole because the
    // loop keeps one character.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    std::string path(value);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string WithSlash(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

// A folder chosen for a request (the $TMPDIR, the product name), kept so that a folder made up
// for the process stays the same one for every later call.
struct ChosenFolder {
    std::string request;
    std::filesystem::path folder;

    // True when the earlier choice still holds: the request is the same and the folder still
    // opens. One that was removed or fails its check since then gives false, and the caller
    // chooses afresh.
    bool Reopen(const std::string& wanted, PrivateFolder& open) const {
        return request == wanted && !folder.empty() && !PrivateFolder::Open(folder, open);
    }
};

// The process's per-user folders as chosen so far and the product name they hang on: one record,
// made at the first use and kept to the end of the process, so that every call answers the same
// folders.
struct UserFolders {
    std::mutex mutex;  // guards everything below
    std::string productName = "RIRevadodora";
    ChosenFolder temp;
    ChosenFolder product;
};

UserFolders& Folders() {
    // A local static is initialised once, even when several threads come here first.
    static UserFolders folders;
    return folders;
}

void LogRefused(const std::filesystem::path& refused, const std::error_code& why,
                const std::error_code& fallbackError, const PrivateFolder& fallback) {
    if (fallbackError) {
        LOG(ERROR) << "Folder " << refused << " refused (" << why.message()
                   << "); no folder of our own could be made: " << fallbackError.message();
    } else {
        LOG(ERROR) << "Folder " << refused << " refused (" << why.message() << "); using "
                   << fallback.path();
    }
}

// The folder `openWanted` opens, or, when it fails the check, the new one `createOwn` makes.
template <typename OpenWanted, typename CreateOwn>
std::error_code OpenOrReplace(const std::filesystem::path& wanted, OpenWanted openWanted,
                              CreateOwn createOwn, PrivateFolder& folder) {
    const std::error_code refused = openWanted(folder);
    if (!refused) {
        return {};
    }
    const std::error_code error = createOwn(folder);
    // Logged whether or not the replacement could be made. The callers remember one that was made,
    // so later calls normally reopen it and do not come here again.
    LogRefused(wanted, refused, error, folder);
    return error;
}

std::error_code ChooseTempFolder(const std::string& tmpdir, PrivateFolder& folder) {
    if (!tmpdir.empty() && !PrivateFolder::Open(tmpdir, folder)) {
        return {};
    }
    std::error_code ignored;
    // With uid 1000 and a $TMPDIR of /data/t that is a folder but was refused above, the folder
    // sought is /data/t/tw-1000; when /data/t is no folder, it is /tmp/tw-1000.
    const std::filesystem::path base =
        !tmpdir.empty() && std::filesystem::is_directory(tmpdir, ignored) ? tmpdir : "/tmp";
    const std::string name = "tw-" + std::to_string(::geteuid());
    return OpenOrReplace(
        base / name, [&](PrivateFolder& f) { return PrivateFolder::OpenChildOf(base, name, f); },
        [&](PrivateFolder& f) { return PrivateFolder::CreateUniqueChildOf(base, name + "-", f); },
        folder);
}

std::error_code OpenTempFolderLocked(UserFolders& folders, PrivateFolder& folder) {
    const std::string tmpdir = AbsoluteFromEnvironment("TMPDIR");
    if (folders.temp.Reopen(tmpdir, folder)) {
        return {};
    }
    if (auto error = ChooseTempFolder(tmpdir, folder)) {
        // Forgetting the old choice makes the next call start from the beginning.
        folders.temp = {};
        return error;
    }
    folders.temp = {tmpdir, folder.path()};
    return {};
}

std::error_code OpenProductTempFolderLocked(UserFolders& folders, PrivateFolder& folder) {
    PrivateFolder temp;
    if (auto error = OpenTempFolderLocked(folders, temp)) {
        return error;
    }
    const std::string& productName = folders.productName;
    // The temporary folder is part of the request as well as the name: when either changes, the
    // remembered product folder no longer matches and a new choice is made.
    const std::string request = temp.path().string() + '\n' + productName;
    if (folders.product.Reopen(request, folder)) {
        return {};
    }
    // A "/" cannot stand inside a single folder name, so the name "a/b" gets the prefix
    // "product-", while "Foo" gets "Foo-".
    const std::string prefix =
        productName.find('/') == std::string::npos ? productName + "-" : "product-";
    if (auto error = OpenOrReplace(
            temp.path() / productName,
            [&](PrivateFolder& f) { return temp.OpenChild(productName, f); },
            [&](PrivateFolder& f) { return temp.CreateUniqueChild(prefix, f); }, folder)) {
        folders.product = {};
        return error;
    }
    folders.product = {request, folder.path()};
    return {};
}

}  // namespace

std::filesystem::path ProgramPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

void SetProductName(const std::string& name) {
    UserFolders& folders = Folders();
    std::lock_guard lock(folders.mutex);
    // Nothing is opened or moved here. The next call for the product's folder sees a request that
    // no longer matches and chooses under the new name; folders handed out earlier stay as they
    // are.
    folders.productName = name;
}

std::string ProductTempFolder() {
    UserFolders& folders = Folders();
    std::lock_guard lock(folders.mutex);
    PrivateFolder folder;
    if (OpenProductTempFolderLocked(folders, folder)) {
        // A plain string has no room for an error, so failure is answered as a path such as
        // /dev/null/RIRevadodora, and the caller's first attempt to create something there fails.
        return kNowhere + folders.productName;
    }
    return folder.path().string();
}

std::error_code OpenProductTempFolder(PrivateFolder& folder) {
    UserFolders& folders = Folders();
    std::lock_guard lock(folders.mutex);
    return OpenProductTempFolderLocked(folders, folder);
}

std::string TempFolder() {
    UserFolders& folders = Folders();
    std::lock_guard lock(folders.mutex);
    PrivateFolder folder;
    if (OpenTempFolderLocked(folders, folder)) {
        return kNowhere;
    }
    return WithSlash(folder.path());
}

std::error_code OpenTempFolder(PrivateFolder& folder) {
    UserFolders& folders = Folders();
    std::lock_guard lock(folders.mutex);
    return OpenTempFolderLocked(folders, folder);
}

std::filesystem::path HomeFolder() {
    if (auto home = AbsoluteFromEnvironment("HOME"); !home.empty()) {
        return home;
    }
    // The entry lies in storage that a later getpwuid call may overwrite, so its folder is copied
    // into the returned path at once.
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path ConfigHome() {
    auto folder = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    return folder.empty() ? HomeFolder() / ".config" : std::filesystem::path(folder);
}

std::filesystem::path DataHome() {
    auto folder = AbsoluteFromEnvironment("XDG_DATA_HOME");
    return folder.empty() ? HomeFolder() / ".local" / "share" : std::filesystem::path(folder);
}

std::filesystem::path RuntimeFolder() {
    PrivateFolder folder;
    if (const auto runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
        !runtime.empty() && !PrivateFolder::Open(runtime, folder)) {
        return folder.path();
    }
    PrivateFolder temp;
    // OpenTempFolder takes the lock itself, so this function must not be called with it held. The
    // child is tried only once its parent is open; an error in either gives the empty path.
    if (OpenTempFolder(temp) || temp.OpenChild("runtime", folder)) {
        return {};
    }
    return folder.path();
}

std::error_code CreatePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // For /a/b/c this tries "/", "/a", "/a/b" and "/a/b/c" in turn. EEXIST passes over the parts
    // that are there, and their mode is left as it is.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::error_code(errno, std::generic_category());
        }
    }
    struct stat info {};
    // EEXIST comes for a plain file too, so only this look tells whether a folder is there. stat
    // follows links, so a link to a folder succeeds.
    if (::stat(folder.c_str(), &info) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return S_ISDIR(info.st_mode) ? std::error_code() : make_error_code(std::errc::not_a_directory);
}

}  // namespace platform
