#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace minisign {

// What a signature is for, as its trusted comment says it: key=value pairs separated by single
// blanks, such as "product=demo file=data1.pak.zip release=r7 time=1767225600". A key is letters,
// digits, '_', '-' or '.'; a value is one or more visible characters without blanks. A repeated
// key, an empty pair, a pair without '=' or a control character refuses the whole comment.
// Readers ignore keys they do not know.
class TrustedComment {
  public:
    using Pair = std::pair<std::string, std::string>;

    // Nothing, with the reason in `error`, when the text is not such a comment.
    static std::optional<TrustedComment> Parse(std::string_view text, std::string* error = nullptr);
    // The comment of these pairs, in this order; nothing when one of them breaks the rules above.
    static std::optional<TrustedComment> FromPairs(std::vector<Pair> pairs,
                                                   std::string* error = nullptr);

    // The value of `key`, when the comment has it.
    std::optional<std::string_view> Value(std::string_view key) const;
    // A value that must be a decimal number without sign (such as "time"): nothing when it is
    // missing or not one.
    std::optional<long long> Number(std::string_view key) const;

    const std::vector<Pair>& pairs() const { return pairs_; }
    // The comment's text, as a signer puts it into the signature.
    std::string Text() const;

  private:
    explicit TrustedComment(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    std::vector<Pair> pairs_;
};

}  // namespace minisign
