/*
 * Converts an Ed25519 public key between its packed bytes, base64 text and two-line file form, and
 * verifies signatures with it. FromFileText strips the comment line and leaves the rest to
 * FromBase64, while ToFileText builds on ToBase64, so the byte layout is the same both ways.
 */
#include "PublicKey.h"

#include <sodium.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/minisign/Sodium.h"

namespace minisign {
namespace {

constexpr std::string_view kAlgorithm = "Ed";
constexpr size_t kEncodedSize = 2 + kKeyIdSize + kPublicKeySize;
constexpr std::string_view kCommentPrefix = "untrusted comment: ";

}  // namespace

std::string KeyIdText(const KeyId& id) {
    uint64_t number = 0;
    // The id is stored lowest byte first, so it is read from the back: bytes 01 02 03 04 05 06 07
    // 08 print as 807060504030201, without the leading zero.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        number = number << 8 | *byte;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%" PRIX64, number);
    return digits;
}

PublicKey::PublicKey(const KeyId& id, const std::array<uint8_t, kPublicKeySize>& key)
    : id_(id), key_(key) {}

std::optional<PublicKey> PublicKey::FromBase64(std::string_view text) {
    const auto bytes = detail::DecodeBase64(text, kEncodedSize);
    // The comparison reads two bytes unchecked, so it relies on the decoder returning kEncodedSize
    // bytes.
    if (!bytes || !std::equal(kAlgorithm.begin(), kAlgorithm.end(), bytes->begin())) {
        return std::nullopt;
    }
    KeyId id{};
    std::array<uint8_t, kPublicKeySize> key{};
    std::copy_n(bytes->begin() + 2, kKeyIdSize, id.begin());
    std::copy_n(bytes->begin() + 2 + kKeyIdSize, kPublicKeySize, key.begin());
    return PublicKey(id, key);
}

std::optional<PublicKey> PublicKey::FromFileText(std::string_view text) {
    const size_t firstEnd = text.find('\n');
    // Only the prefix counts; an id shown in the comment is not compared with the key's own.
    if (firstEnd == std::string_view::npos || !text.starts_with(kCommentPrefix)) {
        return std::nullopt;
    }
    std::string_view keyLine = text.substr(firstEnd + 1);
    // Just one line end is dropped; a second stays in the text and FromBase64 has to refuse it.
    if (keyLine.ends_with('\n')) {
        keyLine.remove_suffix(1);
    }
    return FromBase64(keyLine);
}

std::string PublicKey::ToBase64() const {
    std::vector<unsigned char> bytes(kAlgorithm.begin(), kAlgorithm.end());
    bytes.insert(bytes.end(), id_.begin(), id_.end());
    bytes.insert(bytes.end(), key_.begin(), key_.end());
    return detail::EncodeBase64(bytes);
}

std::string PublicKey::ToFileText() const {
    return std::string(kCommentPrefix) + "minisign public key " + KeyIdText(id_) + "\n" +
           ToBase64() + "\n";
}

bool PublicKey::Verifies(const Signature& signature, std::span<const unsigned char> message) const {
    // Without a working libsodium no signature verifies.
    return detail::EnsureSodium() && crypto_sign_verify_detached(signature.data(), message.data(),
                                                                 message.size(), key_.data()) == 0;
}

}  // namespace minisign
