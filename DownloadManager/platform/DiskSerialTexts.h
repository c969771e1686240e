#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// What one disk tells about its identity, each text cut at its first NUL.
struct DiskSerialTexts {
    // The drive's own serial numbers: udev's record, the device's and the block device's serial
    // attributes, the SCSI unit serial number page, in that order.
    std::vector<std::string> drive;
    // Identifiers of the storage layer: the world-wide identifiers.
    std::vector<std::string> storage;
};

// The disks of the system under `root` ("/" on the machine itself): block devices backed by a
// device, optical drives left out, in name order (shorter names first: sda < sdb < sdaa).
std::vector<DiskSerialTexts> ReadDiskSerialTexts(const std::filesystem::path& root = "/");

}  // namespace platform
