#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FirmwareTexts.h"

using BiosText = std::array<uint8_t, 49>;

namespace stats {

// The firmware segment from physical F0000 that the identification texts are looked up in.
constexpr size_t kBiosImageSize = 65535;

// The first acceptable identification text of `image`, cut at 49 bytes.
bool FindBiosText(std::string_view image, BiosText& out, size_t& length);

// A firmware segment laid out from the identification texts the kernel shows every user: each
// text at the offset where the segment keeps one of its kind. Empty when there is none.
std::string BiosImageFrom(const platform::FirmwareTexts& texts);

}  // namespace stats

// The machine's firmware identification text.
bool read_bios_text(BiosText& out, size_t& length);
