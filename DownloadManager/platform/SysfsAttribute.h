#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Small text attributes the kernel and udev expose (sysfs, the udev database).
namespace platform {

// What is read of an attribute file at most.
constexpr size_t kAttributeLimit = 4096;

// The file's text up to its first line end or NUL; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& path);

// The attribute read as a decimal number; nothing when missing or not a number.
std::optional<long> ReadNumberAttribute(const std::filesystem::path& path);

}  // namespace platform
