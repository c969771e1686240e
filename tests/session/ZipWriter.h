#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes ZIP archives for tests, entry by entry, with the fields an attacker controls: the name's
// bytes, the language-encoding flag, the host and Unix mode, the stored or deflated data.
struct ZipEntry {
    std::string name;  // bytes as stored
    std::string data;
    bool utf8Flag = false;
    uint32_t unixMode = 0;  // with a Unix host: the mode's type and permission bits; 0: DOS host
    bool stored = false;    // no compression
    int year = 2021, month = 3, day = 4, hour = 5, minute = 6, second = 8;
};

// False when minizip refused.
bool WriteZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);
