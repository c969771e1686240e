#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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

// Appends `line` to the fault log in one write, creating the log 0600 in the checked product
// folder; a link in its place is never followed.
std::error_code AppendToFaultLog(std::string_view line);

// Writes the crash dump named after `stamp` in the checked product folder, replacing one of the
// same name in one step. A stamp that is not one plain file name is refused with EINVAL.
std::error_code WriteCrashDump(const std::string& stamp, std::string_view dump);

}  // namespace platform
