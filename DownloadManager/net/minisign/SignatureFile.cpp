/*
 * Converts between the four-line text of a signature file and its parts. Parse first bounds the
 * size and splits the lines, then checks them from top to bottom and stops at the first one that
 * does not fit. It judges form only; whether the signatures hold is decided by
 * PublicKeyList::Verify, which takes the signed message from GlobalMessage. Format writes the
 * parts back in the same order.
 */
#include "SignatureFile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "net/minisign/Sodium.h"

namespace minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kPrehashed = "ED";
constexpr std::string_view kLegacy = "Ed";
// The decoded second line is the two algorithm letters, the key id and the signature, with nothing
// between them.
constexpr size_t kSignatureLineBytes = 2 + kKeyIdSize + kSignatureSize;
// minisign's own line limits, their prefixes and line ends included.
constexpr size_t kUntrustedLineLimit = 1024;
constexpr size_t kTrustedLineLimit = 8192;

bool Fail(std::string* error, const char* reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

// Splits the text into exactly four lines, each ended by a line feed.
bool SplitLines(std::string_view text, std::array<std::string_view, 4>& lines, std::string* error) {
    size_t start = 0;
    for (auto& line : lines) {
        const size_t end = text.find('\n', start);
        // Each line needs its own line feed, so a text that lacks only the last one counts as
        // truncated.
        if (end == std::string_view::npos) {
            return Fail(error, "the signature file is truncated");
        }
        line = text.substr(start, end - start);
        start = end + 1;
    }
    // start is now one past the fourth line feed. Anything left, even a single blank line, is
    // refused.
    if (start != text.size()) {
        return Fail(error, "the signature file has more than four lines");
    }
    // The whole text is searched, comments included, so a file saved with "\r\n" line ends is
    // refused too.
    if (text.find('\r') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return Fail(error, "the signature file holds a carriage return or a NUL");
    }
    return true;
}

}  // namespace

SignatureFile::SignatureFile(std::string untrustedComment, const KeyId& keyId,
                             const Signature& signature, std::string trustedComment,
                             const Signature& globalSignature)
    : untrustedComment_(std::move(untrustedComment)),
      keyId_(keyId),
      signature_(signature),
      trustedComment_(std::move(trustedComment)),
      globalSignature_(globalSignature) {}

std::optional<SignatureFile> SignatureFile::Parse(std::string_view text, std::string* error) {
    if (text.size() > kMaxFileSize) {
        Fail(error, "the signature file is too large");
        return std::nullopt;
    }
    std::array<std::string_view, 4> lines;
    if (!SplitLines(text, lines, error)) {
        return std::nullopt;
    }
    // The 1 stands for the line feed that SplitLines cut off: a first line of 1023 characters
    // passes, one of 1024 does not.
    if (!lines[0].starts_with(kUntrustedPrefix) || lines[0].size() + 1 > kUntrustedLineLimit) {
        Fail(error, "the first line of the signature file is not an untrusted comment");
        return std::nullopt;
    }
    const auto signatureLine = detail::DecodeBase64(lines[1], kSignatureLineBytes);
    if (!signatureLine) {
        Fail(error, "the second line of the signature file is not a signature");
        return std::nullopt;
    }
    // This view points into signatureLine and needs no length check, as DecodeBase64 returns
    // exactly the size asked for.
    const std::string_view algorithm(reinterpret_cast<const char*>(signatureLine->data()), 2);
    // The two marks differ only in the case of one letter. The legacy one gets its own reason, so
    // that a user can tell an old signature from a damaged file.
    if (algorithm != kPrehashed) {
        Fail(error, algorithm == kLegacy ? "a legacy signature (not prehashed) is not accepted"
                                         : "the signature's algorithm is unknown");
        return std::nullopt;
    }
    if (!lines[2].starts_with(kTrustedPrefix) || lines[2].size() + 1 > kTrustedLineLimit) {
        Fail(error, "the third line of the signature file is not a trusted comment");
        return std::nullopt;
    }
    const auto global = detail::DecodeBase64(lines[3], kSignatureSize);
    if (!global) {
        Fail(error, "the fourth line of the signature file is not a global signature");
        return std::nullopt;
    }
    KeyId keyId{};
    Signature signature{};
    Signature globalSignature{};
    std::copy_n(signatureLine->begin() + 2, kKeyIdSize, keyId.begin());
    std::copy_n(signatureLine->begin() + 2 + kKeyIdSize, kSignatureSize, signature.begin());
    std::copy_n(global->begin(), kSignatureSize, globalSignature.begin());
    return SignatureFile(std::string(lines[0].substr(kUntrustedPrefix.size())), keyId, signature,
                         std::string(lines[2].substr(kTrustedPrefix.size())), globalSignature);
}

std::string SignatureFile::Format() const {
    // The comments are written as they stand, so they must hold no line feed, carriage return or
    // NUL: Parse would refuse the text.
    std::vector<unsigned char> signatureLine(kPrehashed.begin(), kPrehashed.end());
    signatureLine.insert(signatureLine.end(), keyId_.begin(), keyId_.end());
    signatureLine.insert(signatureLine.end(), signature_.begin(), signature_.end());
    return std::string(kUntrustedPrefix) + untrustedComment_ + "\n" +
           detail::EncodeBase64(signatureLine) + "\n" + std::string(kTrustedPrefix) +
           trustedComment_ + "\n" + detail::EncodeBase64(globalSignature_) + "\n";
}

std::string SignatureFile::GlobalMessage() const {
    // The signature is raw bytes and may contain a NUL, so its length is passed explicitly. The
    // comment follows without its "trusted comment: " prefix, just as SecretKey::SignDigest signs
    // it.
    std::string message(reinterpret_cast<const char*>(signature_.data()), signature_.size());
    return message + trustedComment_;
}

}  // namespace minisign
