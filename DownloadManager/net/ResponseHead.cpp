/*
 * Collects the few response headers a download needs and turns their text into numbers. AddLine
 * stores raw values as lines arrive, and the accessors parse lengths and ranges only when asked,
 * so a malformed value shows up there and not while reading. ParseDecimal does the number reading
 * for both and clamps instead of overflowing.
 */
#include "ResponseHead.h"

#include <cctype>
#include <limits>

namespace {

// Header values are read into a buffer of this size, the terminating NUL included; a longer
// value is not read at all.
constexpr size_t kHeaderValueCapacity = 32;

// The front loses only blanks and tabs, while the back loses all whitespace, which also takes off
// the line's CR and LF.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// `name` must be given in lower case, as only the line's letters are lowered. The size check comes
// first so that reading the character after the name stays in bounds.
bool HasName(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
            return false;
        }
    }
    return true;
}

// Call only after HasName matched; the result is a view into `line`, so AddLine copies it into a
// string.
std::string_view ValueOf(std::string_view line, std::string_view name) {
    return Trim(line.substr(name.size() + 1));
}

// Digits only, at the start of `text`; nothing when there are none.
std::optional<int64_t> ParseCount(std::string_view& text) {
    // Turns away the signs and leading blanks that ParseDecimal would accept.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    const int64_t value = ParseDecimal(text);
    while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return value;
}

}  // namespace

int64_t ParseDecimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. Once the value reaches
        // kMax, further digits leave it there, and since it never exceeds kMax the negation below
        // cannot overflow either.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool ResponseHead::AddLine(std::string_view line) {
    if (line == "\r\n" || line == "\n") {
        return true;
    }
    // "HTTP/1.1 206 Partial Content" gives 206; a status line without a blank leaves the status 0.
    if (line.starts_with("HTTP/")) {
        *this = ResponseHead();
        const size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            status_ = static_cast<long>(ParseDecimal(line.substr(blank + 1)));
        }
        return false;
    }
    if (HasName(line, "content-length")) {
        // The first Content-Length of a head wins, as does the first Content-Range; for the other
        // headers a later line replaces the earlier one.
        if (!contentLength_) {
            contentLength_ = std::string(ValueOf(line, "content-length"));
        }
    } else if (HasName(line, "content-range")) {
        if (!contentRange_) {
            contentRange_ = std::string(ValueOf(line, "content-range"));
        }
    } else if (HasName(line, "location")) {
        location_ = std::string(ValueOf(line, "location"));
    } else if (HasName(line, "etag")) {
        etag_ = std::string(ValueOf(line, "etag"));
    } else if (HasName(line, "last-modified")) {
        lastModified_ = std::string(ValueOf(line, "last-modified"));
    }
    return false;
}

int64_t ResponseHead::contentLength() const {
    // Leaves room for the NUL: 31 characters are still read, 32 give 0.
    if (!contentLength_ || contentLength_->size() >= kHeaderValueCapacity) {
        return 0;
    }
    return ParseDecimal(*contentLength_);
}

std::optional<ContentRange> ResponseHead::contentRange() const {
    if (!contentRange_) {
        return std::nullopt;
    }
    std::string_view text = *contentRange_;
    if (!text.starts_with("bytes ")) {
        return std::nullopt;
    }
    text = Trim(text.substr(6));
    ContentRange range;
    if (text.starts_with("*")) {
        text.remove_prefix(1);
    } else {
        const auto first = ParseCount(text);
        if (!first || !text.starts_with("-")) {
            return std::nullopt;
        }
        text.remove_prefix(1);
        if (!ParseCount(text)) {
            return std::nullopt;
        }
        range.first = *first;
    }
    if (!text.starts_with("/")) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    // ParseCount leaves `text` untouched when it finds no digit, so the comparison with "*" still
    // sees the whole rest.
    if (const auto total = ParseCount(text)) {
        range.total = *total;
    } else if (text != "*") {
        return std::nullopt;
    }
    return range;
}
