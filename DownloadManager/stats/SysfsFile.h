#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Small text attributes the kernel and udev expose (sysfs, the udev database).
namespace stats {

// The whole file, at most `limit` bytes; nothing when it cannot be opened or read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, size_t limit = 4096);

// The file's text up to its first line end or NUL; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& path);

// The attribute read as a decimal number; nothing when missing or not a number.
std::optional<long> ReadNumberAttribute(const std::filesystem::path& path);

}  // namespace stats
