/*
 * Creates, reads, writes and uses Ed25519 secret keys in minisign's file form. Reading decodes the
 * second line into one fixed-size buffer, undoes the password's XOR in place, and then tests the
 * checksum and the key pair before a key is returned. Writing fills the same buffer in the
 * opposite order: checksum first, encryption last. Signing makes two signatures, the second
 * covering the first and the trusted comment. Buffers that held key bytes are wiped on success and
 * on failure alike.
 */
#include "SecretKey.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "net/minisign/FileHash.h"
#include "net/minisign/Sodium.h"

namespace minisign {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
constexpr size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr size_t kChecksumSize = crypto_generichash_BYTES;  // 32: BLAKE2b-256

// The offsets of the decoded secret key line.
constexpr size_t kAlgorithmAt = 0;
constexpr size_t kKdfAt = 2;
constexpr size_t kChecksumAlgorithmAt = 4;
constexpr size_t kSaltAt = 6;
// With a 32-byte salt the limits lie at offsets 38 and 46, and the encrypted part starts at 54.
// Everything before that stays readable without the password.
constexpr size_t kOpsLimitAt = kSaltAt + kSaltSize;
constexpr size_t kMemLimitAt = kOpsLimitAt + 8;
constexpr size_t kKeyIdAt = kMemLimitAt + 8;  // the encrypted part starts here
constexpr size_t kSecretAt = kKeyIdAt + kKeyIdSize;
constexpr size_t kChecksumAt = kSecretAt + 64;
constexpr size_t kLineBytes = kChecksumAt + kChecksumSize;
constexpr size_t kEncryptedBytes = kLineBytes - kKeyIdAt;

constexpr std::string_view kEd = "Ed";
constexpr std::string_view kScrypt = "Sc";
// The length is given because a view built from the literal alone would stop at the first NUL and
// be empty, and Holds finds an empty text in any line.
constexpr std::string_view kNoKdf{"\0\0", 2};
constexpr std::string_view kBlake2 = "B2";

using Bytes = std::vector<unsigned char>;

bool Fail(std::string* error, const char* reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

bool Holds(const Bytes& bytes, size_t at, std::string_view text) {
    // There is no bounds check here: at plus the text's length must lie inside bytes. Callers pass
    // lines that DecodeBase64 has sized to exactly kLineBytes.
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
}

uint64_t LoadLittleEndian(const Bytes& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        // The byte is widened before the shift, since an int could not be shifted by up to 56
        // bits. Example: the bytes 00 00 00 02 00 00 00 00 give 2 << 24 = 33554432.
        value |= uint64_t{bytes[at + i]} << (8 * i);
    }
    return value;
}

void StoreLittleEndian(Bytes& bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The checksum of the plain key: BLAKE2b-256 of the algorithm, the key id and the secret key.
std::array<unsigned char, kChecksumSize> Checksum(const Bytes& line) {
    // The salt and the limits are left out of the hash, so ToFileText can compute the checksum
    // before the limits are settled. The line must be in plain form: over encrypted bytes the
    // result would match nothing.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kChecksumSize);
    crypto_generichash_update(&state, line.data() + kAlgorithmAt, 2);
    crypto_generichash_update(&state, line.data() + kKeyIdAt, kKeyIdSize + 64);
    std::array<unsigned char, kChecksumSize> checksum{};
    crypto_generichash_final(&state, checksum.data(), checksum.size());
    return checksum;
}

// XORs the encrypted part of the line with the scrypt stream of the password and the line's
// salt and limits.
bool ApplyPassword(Bytes& line, std::string_view password) {
    // XOR undoes itself, so this one function both encrypts and decrypts. The salt and the limits
    // must already be in the line, as they are read from it. When the derivation fails the line is
    // left unchanged, which lets ToFileText try again with smaller limits.
    Bytes stream(kEncryptedBytes);
    const int derived = crypto_pwhash_scryptsalsa208sha256(
        stream.data(), stream.size(), password.data(), password.size(), line.data() + kSaltAt,
        LoadLittleEndian(line, kOpsLimitAt), LoadLittleEndian(line, kMemLimitAt));
    if (derived != 0) {
        sodium_memzero(stream.data(), stream.size());
        return false;
    }
    for (size_t i = 0; i < kEncryptedBytes; ++i) {
        line[kKeyIdAt + i] ^= stream[i];
    }
    sodium_memzero(stream.data(), stream.size());
    return true;
}

// The base64 line of a secret key file: the second line, with its line end.
std::optional<std::string_view> KeyLine(std::string_view text) {
    // Only one line end is removed, the line feed before the carriage return so that both "\n" and
    // "\r\n" work. A third line would stay in the view and fail the exact length test of
    // DecodeBase64.
    const size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = text.substr(firstEnd + 1);
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<Bytes> DecodeKeyLine(std::string_view text, std::string* error) {
    // A returned buffer has exactly kLineBytes bytes and may hold an unencrypted key, so the
    // caller has to wipe it.
    const auto line = KeyLine(text);
    auto bytes = line ? detail::DecodeBase64(*line, kLineBytes) : std::nullopt;
    if (!bytes) {
        Fail(error, "not a minisign secret key file");
        return std::nullopt;
    }
    if (!Holds(*bytes, kAlgorithmAt, kEd) || !Holds(*bytes, kChecksumAlgorithmAt, kBlake2)) {
        sodium_memzero(bytes->data(), bytes->size());
        Fail(error, "the secret key's algorithm or checksum is not minisign's");
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

SecretKey SecretKey::Generate() {
    detail::EnsureSodium();
    SecretKey key;
    randombytes_buf(key.id_.data(), key.id_.size());
    // The public key is needed only as an output of the call. The secret's second half holds it
    // too, and publicKey() reads it from there.
    std::array<unsigned char, kPublicKeySize> publicKey{};
    crypto_sign_keypair(publicKey.data(), key.secret_.data());
    return key;
}

SecretKey SecretKey::FromSeed(const std::array<uint8_t, 32>& seed, const KeyId& id) {
    detail::EnsureSodium();
    SecretKey key;
    key.id_ = id;
    std::array<unsigned char, kPublicKeySize> publicKey{};
    // The key pair follows from the seed alone, so the same seed gives the same key each time; the
    // id plays no part in it.
    crypto_sign_seed_keypair(publicKey.data(), key.secret_.data(), seed.data());
    return key;
}

std::optional<bool> SecretKey::IsEncrypted(std::string_view fileText) {
    auto bytes = DecodeKeyLine(fileText, nullptr);
    if (!bytes) {
        return std::nullopt;
    }
    // The key derivation mark lies in the plain part of the line, so no password is needed to
    // answer.
    const bool encrypted = Holds(*bytes, kKdfAt, kScrypt);
    sodium_memzero(bytes->data(), bytes->size());
    return encrypted;
}

std::optional<SecretKey> SecretKey::FromFileText(std::string_view fileText,
                                                 std::string_view password, std::string* error) {
    // Decoding also initialises libsodium, so the calls below need no EnsureSodium of their own.
    auto bytes = DecodeKeyLine(fileText, error);
    if (!bytes) {
        return std::nullopt;
    }
    Bytes& line = *bytes;
    const bool encrypted = Holds(line, kKdfAt, kScrypt);
    // From here on failures are collected in ok instead of returning at once, so that every path
    // reaches the wipe of the line below.
    bool ok = true;
    // The order matters: a memory limit above kMaxMemLimit (4 GiB) is refused before ApplyPassword
    // would hand it to scrypt. An unencrypted key skips both the limit and the password.
    if (!encrypted && !Holds(line, kKdfAt, kNoKdf)) {
        ok = Fail(error, "the secret key's key derivation is not minisign's");
    } else if (encrypted && LoadLittleEndian(line, kMemLimitAt) > kMaxMemLimit) {
        ok = Fail(error, "the secret key asks for more memory than a key derivation may take");
    } else if (encrypted && !ApplyPassword(line, password)) {
        ok = Fail(error, "the key derivation failed (too little memory?)");
    }
    // The line is in plain form by now if ok still holds; otherwise the result is ignored.
    const auto checksum = Checksum(line);
    const bool noChecksum = std::all_of(line.begin() + kChecksumAt, line.end(),
                                        [](unsigned char byte) { return byte == 0; });
    // minisign leaves the checksum of an unencrypted key empty; one that is there must match.
    if (ok && (encrypted || !noChecksum) &&
        !std::equal(checksum.begin(), checksum.end(), line.begin() + kChecksumAt)) {
        // scrypt derives a stream from any password, so a wrong one is noticed only here, when the
        // bytes it produced do not match their checksum. For an encrypted key an all-zero checksum
        // is therefore no excuse.
        ok = Fail(error, encrypted ? "wrong password for the secret key"
                                   : "the secret key's checksum does not match");
    }
    SecretKey key;
    if (ok) {
        std::copy_n(line.begin() + kKeyIdAt, kKeyIdSize, key.id_.begin());
        std::copy_n(line.begin() + kSecretAt, key.secret_.size(), key.secret_.begin());
        // The key's second half is its public key: it must be the one of its first half.
        std::array<unsigned char, kPublicKeySize> derived{};
        std::array<unsigned char, 64> expanded{};
        crypto_sign_seed_keypair(derived.data(), expanded.data(), key.secret_.data());
        // The first half is the seed just used, so the comparison turns on the public half. Fail
        // returns false, which sets the reason and ok in one expression.
        ok = expanded == key.secret_ || Fail(error, "the secret key is damaged");
        sodium_memzero(expanded.data(), expanded.size());
    }
    sodium_memzero(line.data(), line.size());
    if (!ok) {
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> SecretKey::ToFileText(std::string_view password, KdfLimits limits,
                                                 std::string_view comment) const {
    // The zero fill matters for an unencrypted key: its salt, limits and checksum are not written
    // below and stay zero, which FromFileText reads as no checksum.
    Bytes line(kLineBytes, 0);
    std::copy(kEd.begin(), kEd.end(), line.begin() + kAlgorithmAt);
    std::copy(kBlake2.begin(), kBlake2.end(), line.begin() + kChecksumAlgorithmAt);
    std::copy(id_.begin(), id_.end(), line.begin() + kKeyIdAt);
    std::copy(secret_.begin(), secret_.end(), line.begin() + kSecretAt);
    if (password.empty()) {
        std::copy(kNoKdf.begin(), kNoKdf.end(), line.begin() + kKdfAt);
    } else {
        std::copy(kScrypt.begin(), kScrypt.end(), line.begin() + kKdfAt);
        randombytes_buf(line.data() + kSaltAt, kSaltSize);
        // The checksum has to be in place before ApplyPassword, since it is part of the encrypted
        // bytes and is taken over the plain key.
        const auto checksum = Checksum(line);
        std::copy(checksum.begin(), checksum.end(), line.begin() + kChecksumAt);
        // As minisign does: halve the limits while the memory cannot be had.
        bool derived = false;
        while (!derived && limits.opsLimit >= crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN &&
               limits.memLimit >= crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN) {
            // The limits are stored before each attempt, so the file names the ones that worked
            // and a reader derives the same stream. Starting from kSensitive, a second attempt
            // uses 16777216 operations and 512 MiB. Limits that start below libsodium's minimum
            // get no attempt at all.
            StoreLittleEndian(line, kOpsLimitAt, limits.opsLimit);
            StoreLittleEndian(line, kMemLimitAt, limits.memLimit);
            derived = ApplyPassword(line, password);
            limits.opsLimit /= 2;
            limits.memLimit /= 2;
        }
        if (!derived) {
            sodium_memzero(line.data(), line.size());
            return std::nullopt;
        }
    }
    std::string text = std::string(kCommentPrefix) + std::string(comment) + "\n" +
                       detail::EncodeBase64(line) + "\n";
    sodium_memzero(line.data(), line.size());
    return text;
}

PublicKey SecretKey::publicKey() const {
    std::array<uint8_t, kPublicKeySize> key{};
    crypto_sign_ed25519_sk_to_pk(key.data(), secret_.data());
    return PublicKey(id_, key);
}

std::optional<SignatureFile> SecretKey::SignFile(const std::filesystem::path& file,
                                                 const TrustedComment& comment,
                                                 std::string_view untrustedComment,
                                                 std::string* error) const {
    // Hashing is the one step here whose failure is reported, and HashFile receives error for its
    // reason.
    const auto digest = HashFile(file, error);
    if (!digest) {
        return std::nullopt;
    }
    return SignDigest(*digest, comment.Text(), untrustedComment);
}

SignatureFile SecretKey::SignDigest(const Digest& digest, std::string_view trustedComment,
                                    std::string_view untrustedComment) const {
    detail::EnsureSodium();
    Signature signature{};
    // The message is the digest itself, not the file's bytes; this is what makes the signature a
    // prehashed one.
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_.data());
    std::string global(reinterpret_cast<const char*>(signature.data()), signature.size());
    // These bytes must equal what SignatureFile::GlobalMessage builds, or PublicKeyList::Verify
    // refuses the result. The untrusted comment enters neither signature.
    global += trustedComment;
    Signature globalSignature{};
    crypto_sign_detached(globalSignature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                         secret_.data());
    return SignatureFile(std::string(untrustedComment), id_, signature, std::string(trustedComment),
                         globalSignature);
}

// An array has no storage to hand over, so a move copies the bytes and wipes the source. The
// moved-from key keeps its id but has an all-zero secret and must not sign.
SecretKey::SecretKey(SecretKey&& other) noexcept : id_(other.id_), secret_(other.secret_) {
    other.Wipe();
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    // Without this test a self-move would wipe the key it is meant to keep.
    if (this != &other) {
        id_ = other.id_;
        secret_ = other.secret_;
        other.Wipe();
    }
    return *this;
}

SecretKey::~SecretKey() {
    Wipe();
}

void SecretKey::Wipe() {
    // sodium_memzero is used because a compiler may drop a plain memset on an object that is about
    // to die. The id is no secret and stays.
    sodium_memzero(secret_.data(), secret_.size());
}

}  // namespace minisign
