/*
 * Collects the identity texts of each disk from sysfs and udev's database. ReadDiskSerialTexts
 * lists the block devices, keeps those IsDisk accepts, sorts their names and has ReadDisk ask the
 * sources one by one. A source that gives nothing is skipped, and a text found in two sources is
 * kept twice. All paths start at `root`, so another folder tree can take the system's place.
 */
#include "platform/DiskSerialTexts.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/FileOps.h"
#include "platform/SysfsAttribute.h"

namespace platform {
namespace {

constexpr long kOpticalDriveType = 5;  // SCSI peripheral type of CD/DVD drives
constexpr size_t kUdevRecordLimit = 64 * 1024;
constexpr std::string_view kUdevSerialKey = "E:ID_SERIAL_SHORT=";

// Without a NUL, find answers npos and the minimum keeps the whole text.
std::string CutAtNul(std::string text) {
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

// udev names a block device's record after its numbers: "8:0" leads to run/udev/data/b8:0.
std::optional<std::string> UdevSerial(const std::filesystem::path& root, const std::string& dev) {
    const auto record = ReadFileHead(root / "run/udev/data" / ("b" + dev), kUdevRecordLimit);
    if (!record) {
        return std::nullopt;
    }
    size_t start = 0;
    while (start < record->size()) {
        const size_t end = std::min(record->find('\n', start), record->size());
        const std::string_view line(record->data() + start, end - start);
        if (line.starts_with(kUdevSerialKey)) {
            return CutAtNul(std::string(line.substr(kUdevSerialKey.size())));
        }
        // After a last line without a newline, this lands one past the size and ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

// The unit serial number page of a SCSI device: a four-byte header, then the text.
std::optional<std::string> UnitSerialPage(const std::filesystem::path& file) {
    const auto page = ReadFileHead(file, kAttributeLimit);
    // Byte 1 holds the page code, which must be 0x80. The size check also keeps the substr below
    // from throwing.
    if (!page || page->size() < 4 || static_cast<uint8_t>((*page)[1]) != 0x80) {
        return std::nullopt;
    }
    // The length is big-endian: bytes 0x00 0x14 give 20. The casts keep bytes from 0x80 up from
    // turning negative, and substr shortens a length that goes beyond the page.
    const size_t length =
        static_cast<uint8_t>((*page)[2]) * 256u + static_cast<uint8_t>((*page)[3]);
    return CutAtNul(page->substr(4, length));
}

void AddIfPresent(std::vector<std::string>& texts, std::optional<std::string> text) {
    if (text) {
        texts.push_back(std::move(*text));
    }
}

DiskSerialTexts ReadDisk(const std::filesystem::path& root, const std::filesystem::path& block) {
    DiskSerialTexts disk;
    if (const auto dev = ReadAttribute(block / "dev")) {
        AddIfPresent(disk.drive, UdevSerial(root, *dev));
    }
    AddIfPresent(disk.drive, ReadAttribute(block / "device/serial"));
    AddIfPresent(disk.drive, ReadAttribute(block / "serial"));
    AddIfPresent(disk.drive, UnitSerialPage(block / "device/vpd_pg80"));
    AddIfPresent(disk.storage, ReadAttribute(block / "device/wwid"));
    AddIfPresent(disk.storage, ReadAttribute(block / "wwid"));
    return disk;
}

// Block devices without hardware behind them, such as loop devices, have no "device" entry.
bool IsDisk(const std::filesystem::path& block) {
    std::error_code error;
    return std::filesystem::exists(block / "device", error) &&
           ReadNumberAttribute(block / "device/type") != kOpticalDriveType;
}

}  // namespace

std::vector<DiskSerialTexts> ReadDiskSerialTexts(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms do not throw: an unreadable folder gives an empty list, and a failure
    // midway keeps the names found so far.
    for (std::filesystem::directory_iterator it(root / "sys/block", error), end;
         !error && it != end; it.increment(error)) {
        if (IsDisk(it->path())) {
            names.push_back(it->path().filename().string());
        }
    }
    // sda < sdb < sdaa, nvme2n1 < nvme10n1.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Plain text order would put nvme10n1 before nvme2n1, as '1' sorts before '2'.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<DiskSerialTexts> disks;
    for (const std::string& name : names) {
        disks.push_back(ReadDisk(root, root / "sys/block" / name));
    }
    return disks;
}

}  // namespace platform
