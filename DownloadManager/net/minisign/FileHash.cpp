/*
 * Hashes a file piece by piece with libsodium's streaming interface.
 */
#include "FileHash.h"

#include <sodium.h>

#include <cstring>

#include "net/minisign/Sodium.h"
#include "platform/FileChunks.h"

namespace minisign {
namespace {

constexpr size_t kChunkSize = 1 << 20;

}  // namespace

std::optional<Digest> HashFile(const std::filesystem::path& file, std::string* error) {
    if (!detail::EnsureSodium()) {
        if (error != nullptr) {
            *error = "libsodium could not be initialised";
        }
        return std::nullopt;
    }
    crypto_generichash_state state;
    // No key: a plain hash. BLAKE2b mixes the digest length into its starting state, so another
    // size would give a different hash, not a shortened one.
    crypto_generichash_init(&state, nullptr, 0, kDigestSize);
    const int failed =
        platform::ReadFileChunks(file, kChunkSize, [&state](std::span<const unsigned char> bytes) {
            crypto_generichash_update(&state, bytes.data(), bytes.size());
        });
    // A read can fail after some pieces were hashed; the partial state is then dropped.
    if (failed != 0) {
        if (error != nullptr) {
            *error = "cannot read " + file.string() + ": " + std::strerror(failed);
        }
        return std::nullopt;
    }
    Digest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

}  // namespace minisign
