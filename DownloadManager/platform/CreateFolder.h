#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Creates one folder level, private to the user; fails when it exists or its parent is missing.
std::error_code CreateFolder(const std::filesystem::path& folder);

// Whether a real folder (not a link to one) exists at `path`.
bool IsFolder(const std::filesystem::path& path);

}  // namespace platform
