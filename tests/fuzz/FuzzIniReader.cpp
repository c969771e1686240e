// ReadIniValue over any text: section, key, capacity and default taken from the input too.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "config/IniReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    const size_t capacity = pieces.Byte();
    const std::string section(pieces.Next());
    const std::string key(pieces.Next());
    const std::string fallback(pieces.Next());
    const std::string_view text = pieces.Rest();

    // Exactly `capacity` bytes, so a byte written past them is a report.
    const auto out = std::make_unique<char[]>(capacity == 0 ? 1 : capacity);
    char* buffer = capacity == 0 ? nullptr : out.get();
    const int found =
        ReadIniValue(section.c_str(), key.c_str(), buffer, capacity, fallback.c_str(), text);
    fuzz::Check(found == 0 || found == 1, "result is neither 0 nor 1");
    if (found == 1 && capacity > 0) {
        const size_t length = ::strnlen(buffer, capacity);
        fuzz::Check(length < capacity, "a found value is not terminated inside its capacity");
        fuzz::Check(text.find(std::string_view(buffer, length)) != std::string_view::npos,
                    "a found value is not a piece of the text");
    }
    return 0;
}
