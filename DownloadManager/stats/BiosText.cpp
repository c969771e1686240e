#include "stats/BiosText.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "platform/FirmwareTexts.h"

namespace stats {
namespace {

constexpr size_t kMaxCandidateLength = 127;

struct Separator {
    char mark;
    size_t first;
    size_t second;
};

struct CandidateGroup {
    std::initializer_list<size_t> offsets;
    Separator separator;
};

// In the order they are tried: a date, a dashed identifier, a dotted version.
const CandidateGroup kCandidates[] = {
    {{0xEC71}, {'/', 2, 5}},
    {{0xF478}, {'-', 2, 7}},
    {{0x6577, 0x7196, 0x7550}, {'.', 7, 11}},
};

// The zero-terminated text at `offset`, when it ends within the image and the length limit.
std::optional<std::string_view> CandidateAt(std::string_view image, size_t offset) {
    if (offset >= image.size()) {
        return std::nullopt;
    }
    const std::string_view rest = image.substr(offset, kMaxCandidateLength + 1);
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    return rest.substr(0, end);
}

bool IsPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool HasSeparators(std::string_view text, const Separator& separator) {
    return text.size() > separator.second && text[separator.first] == separator.mark &&
           text[separator.second] == separator.mark;
}

}  // namespace

bool FindBiosText(std::string_view image, BiosText& out, size_t& length) {
    for (const CandidateGroup& group : kCandidates) {
        for (const size_t offset : group.offsets) {
            const auto text = CandidateAt(image, offset);
            if (text && IsPrintableAscii(*text) && HasSeparators(*text, group.separator)) {
                length = std::min(text->size(), out.size());
                out.fill(0);
                std::memcpy(out.data(), text->data(), length);
                return true;
            }
        }
    }
    return false;
}

std::string BiosImageFrom(const platform::FirmwareTexts& texts) {
    // Each text where the segment keeps one of its kind.
    const std::pair<const std::string&, size_t> placements[] = {
        {texts.biosDate, 0xEC71},    {texts.biosVersion, 0xF478},    {texts.boardName, 0x6577},
        {texts.productName, 0x7196}, {texts.productVersion, 0x7550},
    };
    std::string image(kBiosImageSize, '\0');
    bool any = false;
    for (const auto& [text, offset] : placements) {
        if (text.empty()) {
            continue;
        }
        // Leave the terminator in place: a longer text is cut, not run into the next one.
        image.replace(offset, std::min(text.size(), kMaxCandidateLength),
                      text.substr(0, kMaxCandidateLength));
        any = true;
    }
    return any ? image : std::string();
}

}  // namespace stats

bool read_bios_text(BiosText& out, size_t& length) {
    return stats::FindBiosText(stats::BiosImageFrom(platform::ReadFirmwareTexts()), out, length);
}
