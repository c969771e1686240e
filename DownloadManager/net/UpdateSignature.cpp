/*
 * Decides whether a downloaded file carries a valid detached Ed25519 signature.
 * FetchAndVerifySignature downloads the signature into a temporary file, reads it into memory and
 * passes it to VerifyFileSignature, which decodes the base64 key and checks the mapped file with
 * OpenSSL. Failures along the way, from a malformed key to a failed download, come back as plain
 * false, so a caller cannot tell them from a wrong signature.
 */
#include "UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "net/PartialFiles.h"
#include "platform/FileOps.h"
#include "platform/MappedFile.h"

namespace {

constexpr size_t kPublicKeySize = 32;

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(EVP_ENCODE_CTX_new(),
                                                                            &EVP_ENCODE_CTX_free);
    if (!context || text.size() > 1024) {
        return std::nullopt;
    }
    // Base64 shrinks its input, so a buffer as long as the text has room: 44 characters ending in
    // one "=" give 32 bytes.
    std::string bytes(text.size(), '\0');
    int length = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    EVP_DecodeInit(context.get());
    // EVP_DecodeUpdate returns 0, not 1, once it has met the closing padding, so only a negative
    // result is an error here.
    if (EVP_DecodeUpdate(context.get(), out, &length,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(context.get(), out + length, &tail) != 1) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(length + tail));
    return bytes;
}

}  // namespace

bool VerifyFileSignature(const std::filesystem::path& file, std::string_view signature,
                         std::string_view publicKeyBase64) {
    const auto key = DecodeBase64(publicKeyBase64);
    if (!key || key->size() != kPublicKeySize || signature.size() != kSignatureSize) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    const platform::MappedFile bytes(file);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!publicKey || !context || bytes.error() ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    // Ed25519 takes the message in one call, hence the mapping of the whole file. Only 1 means
    // valid: 0 is a mismatch and a negative value an error.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), bytes.data(), bytes.size()) == 1;
}

bool FetchAndVerifySignature(const std::string& programAddress, const std::filesystem::path& file,
                             std::string_view publicKeyBase64, const FetchPolicy& policy) {
    // A private name of our own for the signature's local copy, named like a partial file so
    // that the start-up sweeps it away should this process be killed before it is removed.
    std::string signaturePath;
    if (CreatePartialFile(signaturePath) != 0) {
        return false;
    }
    std::optional<std::string> signature;
    if (http_fetch_with_policy(programAddress + ".sig", signaturePath,
                               WithMaxBytes(policy, kSignatureMaxBytes)) == 0) {
        // One byte more than a signature, so that a longer file is refused.
        signature = platform::ReadFileHead(signaturePath, kSignatureSize + 1);
    }
    // Reached after a failed fetch too; the check below needs only the bytes in memory.
    platform::RemoveFile(signaturePath);
    return signature && VerifyFileSignature(file, *signature, publicKeyBase64);
}
