/*
 * Reads and writes a trusted comment as key=value pairs separated by single blanks. Parse only
 * splits the text; FromPairs then applies the rules on characters and repeated keys, so parsed and
 * hand-built comments meet the same checks. The lookups can rely on these: a key occurs once and
 * no value is empty.
 */
#include "TrustedComment.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace minisign {
namespace {

bool KeyCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Visible ASCII, or a byte of a UTF-8 sequence (a file name may hold one).
bool ValueCharacter(unsigned char c) {
    // A blank is excluded because it separates pairs; "=" is allowed, as Parse splits at the first
    // one only.
    return (c > ' ' && c < 0x7f) || c >= 0x80;
}

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return false;
}

bool CheckPairs(const std::vector<TrustedComment::Pair>& pairs, std::string* error) {
    if (pairs.empty()) {
        return Fail(error, "the trusted comment is empty");
    }
    // The set holds views of the keys, which stay valid because pairs is not changed while it is
    // in use.
    std::set<std::string_view> seen;
    for (const auto& [key, value] : pairs) {
        if (key.empty() || !std::all_of(key.begin(), key.end(), KeyCharacter)) {
            return Fail(error, "the trusted comment has a bad key \"" + key + "\"");
        }
        if (value.empty() || !std::all_of(value.begin(), value.end(), ValueCharacter)) {
            return Fail(error, "the trusted comment has a bad value for \"" + key + "\"");
        }
        if (!seen.insert(key).second) {
            return Fail(error, "the trusted comment repeats \"" + key + "\"");
        }
    }
    return true;
}

}  // namespace

std::optional<TrustedComment> TrustedComment::Parse(std::string_view text, std::string* error) {
    std::vector<Pair> pairs;
    size_t start = 0;
    // The inclusive bound makes a trailing or doubled blank yield an empty token, which has no "="
    // and is refused. An empty text fails the same way.
    while (start <= text.size()) {
        const size_t blank = std::min(text.find(' ', start), text.size());
        const std::string_view token = text.substr(start, blank - start);
        const size_t equals = token.find('=');
        if (equals == std::string_view::npos) {
            Fail(error, "the trusted comment has \"" + std::string(token) +
                            "\" where a key=value pair belongs");
            return std::nullopt;
        }
        // "a=b=c" becomes the key "a" with the value "b=c".
        pairs.emplace_back(token.substr(0, equals), token.substr(equals + 1));
        start = blank + 1;
    }
    return FromPairs(std::move(pairs), error);
}

std::optional<TrustedComment> TrustedComment::FromPairs(std::vector<Pair> pairs,
                                                        std::string* error) {
    if (!CheckPairs(pairs, error)) {
        return std::nullopt;
    }
    return TrustedComment(std::move(pairs));
}

std::optional<std::string_view> TrustedComment::Value(std::string_view key) const {
    for (const auto& [name, value] : pairs_) {
        if (name == key) {
            // The view points into this object and must not outlive it.
            return value;
        }
    }
    return std::nullopt;
}

std::optional<long long> TrustedComment::Number(std::string_view key) const {
    const auto value = Value(key);
    // from_chars alone would accept a leading minus sign; this test leaves digits only.
    if (!value ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long number = 0;
    const auto [end, failed] =
        std::from_chars(value->data(), value->data() + value->size(), number);
    // A number too large for long long ends here: 9223372036854775807 is returned, one more gives
    // nothing.
    if (failed != std::errc() || end != value->data() + value->size()) {
        return std::nullopt;
    }
    return number;
}

std::string TrustedComment::Text() const {
    std::string text;
    for (const auto& [key, value] : pairs_) {
        // Each pair adds at least its "=", so the text is empty only before the first one. The
        // pairs keep their order, so Parse gives the same list back.
        if (!text.empty()) {
            text += ' ';
        }
        text += key + "=" + value;
    }
    return text;
}

}  // namespace minisign
