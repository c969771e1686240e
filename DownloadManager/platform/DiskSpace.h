#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace platform {

// The free bytes of the whole volume that holds `path` (not only those open to this user).
std::error_code VolumeFreeBytes(const std::filesystem::path& path, uint64_t& freeBytes);

}  // namespace platform
