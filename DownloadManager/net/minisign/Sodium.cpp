/*
 * Wraps libsodium's start-up and its base64 functions, so that callers work with whole strings and
 * exact sizes.
 */
#include "Sodium.h"

#include <sodium.h>

namespace minisign::detail {

bool EnsureSodium() {
    // sodium_init returns 1 when the library was already initialised, which is success too; only a
    // negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string EncodeBase64(std::span<const unsigned char> bytes) {
    // This length includes a terminating NUL: 64 bytes give 89, of which 88 are text.
    const size_t length = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(length, '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(length - 1);  // the terminating NUL
    return text;
}

std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text, size_t size) {
    if (!EnsureSodium() ||
        text.size() != sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(size);
    size_t decoded = 0;
    const char* end = nullptr;
    // end must reach the end of the text, because decoding may otherwise stop early without an
    // error.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != size || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace minisign::detail
