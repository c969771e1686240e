#include "KitPaths.h"

#include "UserPaths.h"

namespace platform {

std::filesystem::path PeerLogFolder() {
    return DataHome() / "twbt";
}

std::filesystem::path PeerLogPath() {
    return PeerLogFolder() / "dlbtpeerlog.txt";
}

std::filesystem::path FaultLogPath() {
    return std::filesystem::path(ProductTempFolder()) / "dlbtlog.dlbt";
}

std::filesystem::path CrashDumpPath(const std::string& stamp) {
    return std::filesystem::path(ProductTempFolder()) / ("ZUZIVE_1.0.1_" + stamp + ".dmp");
}

}  // namespace platform
