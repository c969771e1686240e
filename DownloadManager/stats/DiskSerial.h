#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using DiskSerial = std::array<uint8_t, 49>;

namespace stats {

// What one disk tells about itself, by the way it is asked.
struct DiskDevice {
    // The drive's own serial number texts, as the drive reports them.
    std::vector<std::string> driveSerials;
    // A storage descriptor's serial written as hexadecimal with swapped pairs; empty if none.
    std::string descriptorSerialHex;
    // Further identification texts of the storage layer.
    std::vector<std::string> storageSerials;
};

// Letters and digits of a serial text, judged byte by byte as Latin-1 characters.
bool IsLetterOrDigit(char byte);

// Groups of four characters, the second pair decoded before the first; zero values dropped.
std::string DecodeSwappedHex(std::string_view text);

// The first acceptable serial: every disk's drive serials first, then every disk's storage
// texts; at most the first 16 disks. The text is cut at 49 bytes and zero-padded.
bool FindDiskSerial(const std::vector<DiskDevice>& disks, DiskSerial& out);

// The disks of the system under `root` ("/" on the machine itself) in the kernel's name order,
// with their serial texts.
std::vector<DiskDevice> ReadDiskDevices(const std::filesystem::path& root = "/");

}  // namespace stats

// Trims `text` to the span from its first to its last letter or digit; a text without any is
// left as it is.
void clean_text(std::string& text);

// The machine's disk serial.
bool read_disk_serial(DiskSerial& out);
