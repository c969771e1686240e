#include "stats/DiskSerial.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/FileOps.h"
#include "stats/SysfsFile.h"

namespace stats {
namespace {

constexpr size_t kMaxDisks = 16;
constexpr long kOpticalDriveType = 5;  // SCSI peripheral type of CD/DVD drives
constexpr size_t kUdevRecordLimit = 64 * 1024;
constexpr std::string_view kUdevSerialKey = "E:ID_SERIAL_SHORT=";

// Value of one hexadecimal digit as the drive tools wrote them: lowercase only, else 0.
int HexDigitValue(char c) {
    if (c >= '1' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// Characters past the end read as the terminator, which counts as 0.
int PairValue(std::string_view text, size_t pos) {
    const char high = pos < text.size() ? text[pos] : '\0';
    const char low = pos + 1 < text.size() ? text[pos + 1] : '\0';
    return HexDigitValue(high) * 16 + HexDigitValue(low);
}

bool Accept(std::string text, DiskSerial& out) {
    clean_text(text);
    if (text.empty() || !IsLetterOrDigit(text.front())) {
        return false;
    }
    out.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), out.size()), out.begin());
    return true;
}

bool AcceptDriveSerial(const DiskDevice& disk, DiskSerial& out) {
    return std::any_of(disk.driveSerials.begin(), disk.driveSerials.end(),
                       [&out](const std::string& text) { return Accept(text, out); });
}

bool AcceptStorageSerial(const DiskDevice& disk, DiskSerial& out) {
    if (!disk.descriptorSerialHex.empty() &&
        Accept(DecodeSwappedHex(disk.descriptorSerialHex), out)) {
        return true;
    }
    return std::any_of(disk.storageSerials.begin(), disk.storageSerials.end(),
                       [&out](const std::string& text) { return Accept(text, out); });
}

std::string CutAtNul(std::string text) {
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

std::optional<std::string> UdevSerial(const std::filesystem::path& root, const std::string& dev) {
    const auto record =
        platform::ReadFileHead(root / "run/udev/data" / ("b" + dev), kUdevRecordLimit);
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
        start = end + 1;
    }
    return std::nullopt;
}

// The unit serial number page of a SCSI device: a four-byte header, then the text.
std::optional<std::string> UnitSerialPage(const std::filesystem::path& file) {
    const auto page = platform::ReadFileHead(file, kAttributeLimit);
    if (!page || page->size() < 4 || static_cast<uint8_t>((*page)[1]) != 0x80) {
        return std::nullopt;
    }
    const size_t length =
        static_cast<uint8_t>((*page)[2]) * 256u + static_cast<uint8_t>((*page)[3]);
    return CutAtNul(page->substr(4, length));
}

// Every source hands its text over already cut at its first NUL.
void AddIfPresent(std::vector<std::string>& texts, std::optional<std::string> text) {
    if (text) {
        texts.push_back(std::move(*text));
    }
}

DiskDevice ReadDisk(const std::filesystem::path& root, const std::filesystem::path& block) {
    DiskDevice disk;
    if (const auto dev = ReadAttribute(block / "dev")) {
        AddIfPresent(disk.driveSerials, UdevSerial(root, *dev));
    }
    AddIfPresent(disk.driveSerials, ReadAttribute(block / "device/serial"));
    AddIfPresent(disk.driveSerials, ReadAttribute(block / "serial"));
    AddIfPresent(disk.driveSerials, UnitSerialPage(block / "device/vpd_pg80"));
    AddIfPresent(disk.storageSerials, ReadAttribute(block / "device/wwid"));
    AddIfPresent(disk.storageSerials, ReadAttribute(block / "wwid"));
    return disk;
}

bool IsDisk(const std::filesystem::path& block) {
    std::error_code error;
    return std::filesystem::exists(block / "device", error) &&
           ReadNumberAttribute(block / "device/type") != kOpticalDriveType;
}

}  // namespace

bool IsLetterOrDigit(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return true;
    }
    // Latin-1 letters: ª µ º and the accented letters, without × and ÷.
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

std::string DecodeSwappedHex(std::string_view text) {
    std::string decoded;
    for (size_t group = 0; group < text.size(); group += 4) {
        for (const size_t pair : {group + 2, group}) {
            if (const int value = PairValue(text, pair); value > 0) {
                decoded.push_back(static_cast<char>(value));
            }
        }
    }
    return decoded;
}

bool FindDiskSerial(const std::vector<DiskDevice>& disks, DiskSerial& out) {
    const size_t count = std::min(disks.size(), kMaxDisks);
    for (size_t i = 0; i < count; ++i) {
        if (AcceptDriveSerial(disks[i], out)) {
            return true;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (AcceptStorageSerial(disks[i], out)) {
            return true;
        }
    }
    return false;
}

std::vector<DiskDevice> ReadDiskDevices(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root / "sys/block", error), end;
         !error && it != end; it.increment(error)) {
        if (IsDisk(it->path())) {
            names.push_back(it->path().filename().string());
        }
    }
    // sda < sdb < sdaa, nvme2n1 < nvme10n1.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    names.resize(std::min(names.size(), kMaxDisks));
    std::vector<DiskDevice> disks;
    for (const std::string& name : names) {
        disks.push_back(ReadDisk(root, root / "sys/block" / name));
    }
    return disks;
}

}  // namespace stats

void clean_text(std::string& text) {
    const auto first = std::find_if(text.begin(), text.end(), stats::IsLetterOrDigit);
    if (first == text.end()) {
        return;
    }
    const auto last = std::find_if(text.rbegin(), text.rend(), stats::IsLetterOrDigit).base();
    text = std::string(first, last);
}

bool read_disk_serial(DiskSerial& out) {
    return stats::FindDiskSerial(stats::ReadDiskDevices("/"), out);
}
