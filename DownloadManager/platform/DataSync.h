#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Pushes the data of the file at `path` to the disk (its size included, not its times), so
// that what is written about it afterwards never claims more than a power cut leaves.
std::error_code SyncFileData(const std::filesystem::path& path);

}  // namespace platform
