#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

namespace platform {

// Reads the regular file at `path` from its start to its end, handing each piece of at most
// `chunkSize` bytes to `consume` in order; a link is not followed, and anything but a regular
// file is refused with EINVAL. The file is never held in memory whole. Answers 0, or the errno of
// the failing call.
int ReadFileChunks(const std::filesystem::path& path, size_t chunkSize,
                   const std::function<void(std::span<const unsigned char>)>& consume);

}  // namespace platform
