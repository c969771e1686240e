#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/minisign/Types.h"

namespace minisign {

// A detached signature file (".minisig") of the prehashed kind, read strictly. Its four lines,
// each ended by a line feed and nothing after the fourth:
//   untrusted comment: <text, not covered by any signature>
//   <base64 of "ED", the key id and the Ed25519 signature of the file's BLAKE2b-512 hash>
//   trusted comment: <text>
//   <base64 of the Ed25519 signature of that signature followed by the trusted comment's text>
// Legacy signatures over the whole file ("Ed") are refused, as are files that are truncated,
// longer than kMaxFileSize, carry extra lines or carriage returns, or have their lines in
// another order.
class SignatureFile {
  public:
    // The most a signature file may hold: the bound of any fetch of one.
    static constexpr size_t kMaxFileSize = 4096;

    // Nothing, with the reason in `error`, when the text is not such a file.
    static std::optional<SignatureFile> Parse(std::string_view text, std::string* error = nullptr);

    SignatureFile(std::string untrustedComment, const KeyId& keyId, const Signature& signature,
                  std::string trustedComment, const Signature& globalSignature);

    // The file's text as minisign writes it.
    std::string Format() const;

    // The comments without their "untrusted comment: " and "trusted comment: " prefixes.
    const std::string& untrustedComment() const { return untrustedComment_; }
    const std::string& trustedComment() const { return trustedComment_; }
    const KeyId& keyId() const { return keyId_; }
    // The signature of the file's hash.
    const Signature& signature() const { return signature_; }
    // The signature of signature() followed by trustedComment().
    const Signature& globalSignature() const { return globalSignature_; }

    // The message the global signature signs.
    std::string GlobalMessage() const;

  private:
    std::string untrustedComment_;
    KeyId keyId_;
    Signature signature_;
    std::string trustedComment_;
    Signature globalSignature_;
};

}  // namespace minisign
