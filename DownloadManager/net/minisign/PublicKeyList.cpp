/*
 * Parses a comma-separated text of public keys and accepts a signature file once one listed key
 * confirms both of its signatures. Parsing settles the state, and only State::Keys lets Verify
 * reach the cryptography; the other two states refuse with a reason of their own. VerifyFile
 * hashes the file and hands the digest to Verify, so both entry points end in the same check.
 */
#include "PublicKeyList.h"

#include "net/minisign/FileHash.h"

namespace minisign {
namespace {

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return false;
}

}  // namespace

PublicKeyList::PublicKeyList(State state, std::vector<PublicKey> keys)
    : state_(state), keys_(std::move(keys)) {}

// state_ is declared before keys_, so keys.empty() is read before the vector is moved from.
PublicKeyList::PublicKeyList(std::vector<PublicKey> keys)
    : state_(keys.empty() ? State::NoKey : State::Keys), keys_(std::move(keys)) {}

PublicKeyList PublicKeyList::Parse(std::string_view text) {
    if (Trimmed(text).empty()) {
        return PublicKeyList(State::NoKey, {});
    }
    std::vector<PublicKey> keys;
    size_t start = 0;
    // The bound is inclusive so that a trailing comma counts: for "a," start becomes 2, the text's
    // size, and the empty last part still goes to FromBase64.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const auto key = PublicKey::FromBase64(Trimmed(text.substr(start, comma - start)));
        // One key too many voids the whole list instead of being dropped, so no part of a
        // malformed text is ever used.
        if (!key || keys.size() == kMaxKeys) {
            return PublicKeyList(State::Unreadable, {});
        }
        keys.push_back(*key);
        start = comma + 1;
    }
    return PublicKeyList(State::Keys, std::move(keys));
}

bool PublicKeyList::Verify(const SignatureFile& signature, const Digest& digest,
                           std::string* error) const {
    switch (state_) {
        case State::NoKey:
            return Fail(error, "no public key to verify with");
        case State::Unreadable:
            return Fail(error, "the public key text does not parse: every signature is refused");
        case State::Keys:
            break;
    }
    const std::string global = signature.GlobalMessage();
    const std::span<const unsigned char> globalBytes(
        reinterpret_cast<const unsigned char*>(global.data()), global.size());
    const char* reason = nullptr;
    for (const PublicKey& key : keys_) {
        // A failed key does not end the loop, since another key may carry the same id. If reason
        // is still null afterwards, no id matched.
        if (key.id() != signature.keyId()) {
            continue;
        }
        if (!key.Verifies(signature.signature(), digest)) {
            reason = "the file's signature does not verify";
        } else if (!key.Verifies(signature.globalSignature(), globalBytes)) {
            reason = "the trusted comment's signature does not verify";
        } else {
            return true;
        }
    }
    if (reason == nullptr) {
        return Fail(error, "signed by key " + KeyIdText(signature.keyId()) +
                               ", which is not a trusted key");
    }
    return Fail(error, reason);
}

bool PublicKeyList::VerifyFile(const SignatureFile& signature, const std::filesystem::path& file,
                               std::string* error) const {
    // Without keys the file is not read at all: Verify returns its refusal before it looks at the
    // empty digest.
    if (state_ != State::Keys) {
        return Verify(signature, Digest{}, error);
    }
    const auto digest = HashFile(file, error);
    return digest && Verify(signature, *digest, error);
}

}  // namespace minisign
