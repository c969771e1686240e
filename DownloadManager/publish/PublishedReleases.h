#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publish {

// One release folder of a server root, with the time its files were signed.
struct PublishedRelease {
    std::string id;
    std::filesystem::path folder;
    int64_t time = 0;
};

// What SERVER_ROOT/releases/ holds.
struct ReleaseScan {
    std::vector<PublishedRelease> releases;      // newest first
    std::vector<std::filesystem::path> unknown;  // folders no signature names as their release
    std::vector<std::filesystem::path> staging;  // hidden folders of releases being written
};

// A release folder is one whose signatures name it as their release; their time is its time.
ReleaseScan ScanReleases(const std::filesystem::path& releases);

// The release and signing time a signature file's trusted comment names; nothing when it is
// not a signature file with both.
struct SignedFor {
    std::string release;
    std::string file;
    int64_t time = 0;
};
std::optional<SignedFor> ReadSignedFor(const std::filesystem::path& signature);

}  // namespace publish
