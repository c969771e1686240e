#pragma once

#include <filesystem>
#include <string>

// Where the BitTorrent kit keeps its own files. One function per location, so that another
// platform can map each back to its own place.
namespace platform {

// The folder of the peer log: DataHome()/"twbt".
std::filesystem::path PeerLogFolder();

// The peer log inside PeerLogFolder().
std::filesystem::path PeerLogPath();

// The log of contained faults, in ProductTempFolder().
std::filesystem::path FaultLogPath();

// A crash dump named after `stamp` (a time text), in ProductTempFolder().
std::filesystem::path CrashDumpPath(const std::string& stamp);

}  // namespace platform
