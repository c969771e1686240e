#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/minisign/Types.h"

namespace minisign {

// One Ed25519 public key with its key id, in minisign's forms: the base64 text that
// `minisign -P` takes and a product's updatePublicKey holds (56 characters: "Ed", the key id and
// the key), and the public key file that `minisign -G` writes (an untrusted comment line, then
// that text).
class PublicKey {
  public:
    PublicKey(const KeyId& id, const std::array<uint8_t, kPublicKeySize>& key);

    // Nothing when the text is not exactly one such key (blanks around it are not taken).
    static std::optional<PublicKey> FromBase64(std::string_view text);
    // The two lines of a public key file; a final line end is optional, nothing may follow.
    static std::optional<PublicKey> FromFileText(std::string_view text);

    std::string ToBase64() const;
    // As minisign writes it: "untrusted comment: minisign public key <id>" and the base64 line.
    std::string ToFileText() const;

    const KeyId& id() const { return id_; }
    const std::array<uint8_t, kPublicKeySize>& key() const { return key_; }

    // Whether `signature` is this key's Ed25519 signature of `message`.
    bool Verifies(const Signature& signature, std::span<const unsigned char> message) const;

    bool operator==(const PublicKey&) const = default;

  private:
    KeyId id_;
    std::array<uint8_t, kPublicKeySize> key_;
};

}  // namespace minisign
