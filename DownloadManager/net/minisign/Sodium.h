#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the minisign classes share of libsodium; not part of their face.
namespace minisign::detail {

// Initialises libsodium once per process (thread-safe); false when it cannot be.
bool EnsureSodium();

// Standard base64 with padding, as minisign writes it.
std::string EncodeBase64(std::span<const unsigned char> bytes);

// Strict standard base64 (padding required, no blanks or other characters) of exactly `size`
// bytes; nothing otherwise.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text, size_t size);

}  // namespace minisign::detail
