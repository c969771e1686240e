#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The firmware's identification texts the kernel shows every user; empty when not shown.
struct FirmwareTexts {
    std::string biosDate;
    std::string biosVersion;
    std::string boardName;
    std::string productName;
    std::string productVersion;
};

// The texts of the system under `root` ("/" on the machine itself), each up to its line end.
FirmwareTexts ReadFirmwareTexts(const std::filesystem::path& root = "/");

}  // namespace platform
