/*
 * Opens the file read-only, which is enough for fdatasync on Linux, and answers the errno of
 * whichever call failed.
 */
#include "DataSync.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "UniqueFd.h"

namespace platform {

std::error_code SyncFileData(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fdatasync(fd.get()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace platform
