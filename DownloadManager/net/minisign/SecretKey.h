#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/minisign/PublicKey.h"
#include "net/minisign/SignatureFile.h"
#include "net/minisign/TrustedComment.h"
#include "net/minisign/Types.h"

namespace minisign {

// An Ed25519 secret key in minisign's secret key file, which `minisign -G` writes and
// `minisign -S` reads: an untrusted comment line, then the base64 of "Ed", the key derivation
// ("Sc" for scrypt, two NUL bytes for none), "B2", a 32-byte salt, the scrypt limits (8 bytes
// each, little-endian), and the key id, the 64-byte secret key and a BLAKE2b-256 checksum of
// the key, those three encrypted by XOR with the scrypt output of the password when there is
// one. This class reads and writes both kinds, generates keys and signs files exactly as
// minisign does (prehashed, "ED"), so that either verifies what the other signed.
//
// A publisher's tool uses it so:
//   SecretKey key = SecretKey::Generate();
//   write key.ToFileText(password) to a file only its owner may read (mode 0600),
//   publish key.publicKey().ToBase64() as the product's updatePublicKey;
//   later: auto key = SecretKey::FromFileText(text, password, &error);
//          auto comment = TrustedComment::FromPairs({{"product", ...}, {"file", ...}, ...});
//          auto signature = key->SignFile(path, *comment);   // then write signature->Format()
//
// The key bytes are wiped when the object goes; it can be moved, not copied.
class SecretKey {
  public:
    // scrypt's limits as libsodium counts them. minisign encrypts with kSensitive (about 1 GiB
    // and a few seconds); every limit it reads from a key file is taken, up to kMaxMemLimit.
    struct KdfLimits {
        uint64_t opsLimit;
        uint64_t memLimit;
    };
    static constexpr KdfLimits kSensitive{33554432, 1073741824};
    static constexpr uint64_t kMaxMemLimit = uint64_t{4} << 30;

    static constexpr std::string_view kDefaultKeyComment = "minisign encrypted secret key";
    static constexpr std::string_view kDefaultSignatureComment =
        "signature from minisign secret key";

    // A new key with a random key id.
    static SecretKey Generate();
    // The key of a 32-byte Ed25519 seed (the private half other tools keep), under `id`.
    static SecretKey FromSeed(const std::array<uint8_t, 32>& seed, const KeyId& id);

    // Whether a secret key file's text says its key is encrypted; nothing when it is not a
    // secret key file.
    static std::optional<bool> IsEncrypted(std::string_view fileText);
    // Reads a secret key file; `password` is used only when the key is encrypted. Nothing, with
    // the reason in `error` (a wrong password among them), when it cannot be read.
    static std::optional<SecretKey> FromFileText(std::string_view fileText,
                                                 std::string_view password,
                                                 std::string* error = nullptr);

    // The file's text: encrypted with `password` under `limits` when the password is not
    // empty, else unencrypted (as `minisign -G -W` writes it). Nothing when the key derivation
    // fails (too little memory for the limits).
    std::optional<std::string> ToFileText(std::string_view password, KdfLimits limits = kSensitive,
                                          std::string_view comment = kDefaultKeyComment) const;

    const KeyId& id() const { return id_; }
    PublicKey publicKey() const;

    // Signs the bytes of `file` (hashed as they are read, never held whole) with the trusted
    // comment, as `minisign -S -t` does. Nothing, with the reason in `error`, when the file
    // cannot be read.
    std::optional<SignatureFile> SignFile(
        const std::filesystem::path& file, const TrustedComment& comment,
        std::string_view untrustedComment = kDefaultSignatureComment,
        std::string* error = nullptr) const;
    // The same for a file's BLAKE2b-512 hash (FileHash.h). Any trusted comment text that fits a
    // line may be signed here; only TrustedComment's form is accepted by the downloader.
    SignatureFile SignDigest(const Digest& digest, std::string_view trustedComment,
                             std::string_view untrustedComment = kDefaultSignatureComment) const;

    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

  private:
    SecretKey() = default;
    void Wipe();

    KeyId id_{};
    std::array<uint8_t, 64> secret_{};  // libsodium's form: the seed, then the public key
};

}  // namespace minisign
