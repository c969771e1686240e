/*
 * Multiplies statvfs's free blocks by the fragment size they are counted in: 1000 blocks of 4096
 * bytes give 4096000. `freeBytes` stays untouched on failure.
 */
#include "DiskSpace.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace platform {

std::error_code VolumeFreeBytes(const std::filesystem::path& path, uint64_t& freeBytes) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) {
        return {errno, std::generic_category()};
    }
    freeBytes = static_cast<uint64_t>(volume.f_bfree) * static_cast<uint64_t>(volume.f_frsize);
    return {};
}

}  // namespace platform
