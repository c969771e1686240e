#include "IniReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// True when `name` equals the first name.size() characters of `wanted`.
bool IsPrefixOf(std::string_view name, const char* wanted) {
    const std::string_view full(wanted);
    return full.size() >= name.size() && full.substr(0, name.size()) == name;
}

bool StartsLine(std::string_view text, size_t pos) {
    return pos == 0 || IsLineEnd(text[pos - 1]);
}

// Searches the lines of the section whose body starts at `pos`; on a match stores the value and
// returns true. `pos` ends at the line that closes the section (or the end of the text).
bool FindKeyInSection(std::string_view text, size_t& pos, const char* key,
                      std::string_view* value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    while (pos < text.size()) {
        if (text[pos] == '[' && StartsLine(text, pos)) {
            return false;
        }
        size_t end = pos;
        while (end < text.size() && !IsLineEnd(text[end])) {
            ++end;
        }
        const std::string_view line = text.substr(pos, end - pos);
        pos = end < text.size() ? end + 1 : end;  // one CR or LF per line
        if (line.empty() || line[0] == ';') {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        if (IsPrefixOf(line.substr(0, equals), key)) {
            *value = line.substr(equals + 1);
            return true;
        }
    }
    return false;
}

bool FindValue(std::string_view text, const char* section, const char* key,
               std::string_view* value) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '[' || !StartsLine(text, pos)) {
            ++pos;
            continue;
        }
        const size_t close = text.find(']', pos + 1);
        const size_t nameEnd = close == std::string_view::npos ? text.size() : close;
        const std::string_view name = text.substr(pos + 1, nameEnd - pos - 1);
        pos = close == std::string_view::npos ? text.size() : close + 1;
        if (IsPrefixOf(name, section) && FindKeyInSection(text, pos, key, value)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int ReadIniValue(const char* section, const char* key, char* out, size_t capacity,
                 const char* defaultValue, std::string_view text) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::string_view value;
    if (text.empty() || !FindValue(text, section, key, &value)) {
        // Cut to fit so that `out` always ends in a NUL.
        std::memset(out, 0, capacity);
        if (defaultValue != nullptr) {
            std::strncpy(out, defaultValue, capacity - 1);
        }
        return 0;
    }
    std::memset(out, 0, capacity);
    std::memcpy(out, value.data(), std::min(capacity - 1, value.size()));
    return 1;
}
