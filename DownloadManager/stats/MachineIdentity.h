#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stats/DiskSerial.h"
#include "stats/MacAddress.h"

using IdentityDigest = std::array<uint8_t, 16>;

namespace stats {

// Where the hardware facts of the identifier come from; a missing or failing source is left
// out of the digest. The processor word is always added.
struct IdentitySources {
    std::function<AdapterLists()> adapters;
    std::function<std::vector<DiskDevice>()> disks;
    std::function<uint32_t()> processorWord;
    // The firmware segment to look the identification text up in; empty: none.
    std::function<std::string()> biosImage;
};

// The machine's own sources under a system root ("/" on the machine itself).
IdentitySources MachineIdentitySources(const std::filesystem::path& root = "/");

// MD5 over MAC address (6 bytes), disk serial (49), processor word (4, little-endian) and
// firmware text (1 to 49), each only when its source succeeded.
IdentityDigest DigestOf(const IdentitySources& sources);

// The digest as four little-endian 32-bit words, each "%08X": 32 characters.
std::string FormatIdentifier(const IdentityDigest& digest);

}  // namespace stats

// EDX of CPUID leaf 1; 0 when the processor cannot be asked.
uint32_t cpu_feature_word();

IdentityDigest identity_digest();

// 32 uppercase hexadecimal digits that stay the same for this machine.
std::string machine_identifier();
