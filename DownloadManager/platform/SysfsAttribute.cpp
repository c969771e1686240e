/*
 * Reads small one-line attribute files, as text or, building on that, as a whole decimal number.
 */
#include "platform/SysfsAttribute.h"

#include <charconv>

#include "platform/FileOps.h"

namespace platform {

std::optional<std::string> ReadAttribute(const std::filesystem::path& path) {
    auto text = ReadFileHead(path, kAttributeLimit);
    if (text) {
        // The length 2 is needed: without it the set would end at its own NUL and hold just the
        // line feed.
        const size_t end = text->find_first_of(std::string_view("\n\0", 2));
        if (end != std::string::npos) {
            text->resize(end);
        }
    }
    return text;
}

std::optional<long> ReadNumberAttribute(const std::filesystem::path& path) {
    const auto text = ReadAttribute(path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be used up: "12" gives 12, while "12 kB", " 12", "+12" and a number too
    // large for long give nothing.
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace platform
