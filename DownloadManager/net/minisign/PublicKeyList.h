#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/minisign/PublicKey.h"
#include "net/minisign/SignatureFile.h"
#include "net/minisign/Types.h"

namespace minisign {

// The public keys a product trusts, as its updatePublicKey holds them: one key, or two separated
// by a comma ("a,b") while a publisher moves from the old key to the new one. A signature by
// either is accepted. A text that does not parse (a bad key, an empty part, more than two keys)
// gives a list that refuses every signature; an empty text gives an empty list (no key at all),
// which also refuses every signature: what a product without a key takes unsigned is its
// caller's decision.
class PublicKeyList {
  public:
    enum class State { NoKey, Keys, Unreadable };

    static constexpr size_t kMaxKeys = 2;

    static PublicKeyList Parse(std::string_view text);
    explicit PublicKeyList(std::vector<PublicKey> keys);

    State state() const { return state_; }
    const std::vector<PublicKey>& keys() const { return keys_; }

    // Whether `signature` signs `digest` (the BLAKE2b-512 of a file) under one of the keys, and
    // its global signature covers its trusted comment under the same key. The reason goes to
    // `error` when not.
    bool Verify(const SignatureFile& signature, const Digest& digest,
                std::string* error = nullptr) const;
    // The same for the bytes of `file`, hashed as they are read.
    bool VerifyFile(const SignatureFile& signature, const std::filesystem::path& file,
                    std::string* error = nullptr) const;

  private:
    PublicKeyList(State state, std::vector<PublicKey> keys);

    State state_;
    std::vector<PublicKey> keys_;
};

}  // namespace minisign
