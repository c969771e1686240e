/*
 * Builds the paths of the peer log, fault log and crash dumps, and writes the latter two. The path
 * functions only compose names; the writers first open the product folder and then work through
 * that handle by bare file name, passing on the first error they meet.
 */
#include "platform/KitPaths.h"

#include <unistd.h>

#include <cerrno>

#include "platform/UserPaths.h"

namespace platform {
namespace {

constexpr const char* kFaultLogName = "dlbtlog.dlbt";

// Shared by CrashDumpPath and WriteCrashDump so that both name the same file: stamp "5" gives
// "ZUZIVE_1.0.1_5.dmp".
std::string CrashDumpName(const std::string& stamp) {
    return "ZUZIVE_1.0.1_" + stamp + ".dmp";
}

}  // namespace

std::filesystem::path PeerLogFolder() {
    return DataHome() / "twbt";
}

std::filesystem::path PeerLogPath() {
    return PeerLogFolder() / "dlbtpeerlog.txt";
}

std::filesystem::path FaultLogPath() {
    return std::filesystem::path(ProductTempFolder()) / kFaultLogName;
}

std::filesystem::path CrashDumpPath(const std::string& stamp) {
    return std::filesystem::path(ProductTempFolder()) / CrashDumpName(stamp);
}

std::error_code AppendToFaultLog(std::string_view line) {
    PrivateFolder folder;
    UniqueFd log;
    if (auto error = OpenProductTempFolder(folder)) {
        return error;
    }
    if (auto error = folder.OpenForAppending(kFaultLogName, log)) {
        return error;
    }
    // One write, so that lines of two processes never interleave.
    const ssize_t written = ::write(log.get(), line.data(), line.size());
    if (written < 0) {
        return std::error_code(errno, std::generic_category());
    }
    // A short write is reported, not continued, because the rest could land behind another
    // process's line.
    if (static_cast<size_t>(written) != line.size()) {
        return make_error_code(std::errc::no_space_on_device);
    }
    return {};
}

std::error_code WriteCrashDump(const std::string& stamp, std::string_view dump) {
    PrivateFolder folder;
    if (auto error = OpenProductTempFolder(folder)) {
        return error;
    }
    return folder.WriteFileAtomically(CrashDumpName(stamp), dump);
}

}  // namespace platform
