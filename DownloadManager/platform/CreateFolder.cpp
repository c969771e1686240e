/*
 * Makes and recognises single folders; one that is already there comes back as EEXIST, and the
 * umask can only narrow the 0700.
 */
#include "CreateFolder.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

std::error_code CreateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

bool IsFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
