#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// minisign's signature format (https://jedisct1.github.io/minisign/): Ed25519 keys named by an
// 8-byte key id, and detached signatures over the BLAKE2b-512 hash of a file ("prehashed") plus a
// global signature over that signature and a trusted comment. The classes of this folder read
// and write its files exactly as the minisign program does, so that either can verify what the
// other signed:
//   PublicKey       one public key (the base64 text of `minisign -P`, or a .pub file)
//   PublicKeyList   the one or two keys a product trusts ("a,b"), and verification
//   SignatureFile   a .minisig file, read strictly
//   TrustedComment  the key=value pairs a signature's trusted comment holds
//   SecretKey       a secret key file (unencrypted or scrypt-encrypted), key generation, signing
//   FileHash        the streamed BLAKE2b-512 of a file
namespace minisign {

inline constexpr size_t kKeyIdSize = 8;
inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;
inline constexpr size_t kDigestSize = 64;

using KeyId = std::array<uint8_t, kKeyIdSize>;
using Signature = std::array<uint8_t, kSignatureSize>;
using Digest = std::array<uint8_t, kDigestSize>;  // BLAKE2b-512 of a file

// The key id as minisign prints it: the id read little-endian, in upper-case hexadecimal
// without leading zeros (up to 16 digits).
std::string KeyIdText(const KeyId& id);

}  // namespace minisign
