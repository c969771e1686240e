/*
 * Creates temporary files for fetches and sweeps out old ones, both using one prefix so the sweep
 * recognises them.
 */
#include "PartialFiles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

#include "platform/FileOps.h"
#include "platform/UserPaths.h"

namespace {

constexpr std::string_view kPrefix = "http";
// Must match the suffix length CreateTemporaryFile adds, or the sweep passes over its files.
constexpr size_t kRandomCharacters = 6;
constexpr std::chrono::hours kStaleAfter(24);

bool IsPartialFileName(std::string_view name) {
    // Ten characters in all: "http1a2B3c" passes, "http-cache" fails on its hyphen.
    if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + kRandomCharacters) {
        return false;
    }
    name.remove_prefix(kPrefix.size());
    // Taken as unsigned char because isalnum is undefined for negative values.
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

uint32_t CreatePartialFile(std::filesystem::path& path) {
    return static_cast<uint32_t>(
        platform::CreateTemporaryFile(platform::TempFolder(), kPrefix, path));
}

void RemoveStalePartialFiles() {
    platform::RemoveOldFiles(platform::TempFolder(), IsPartialFileName, kStaleAfter);
}
