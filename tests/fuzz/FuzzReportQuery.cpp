// The statistics report's query text from any figures.
#include <cctype>
#include <cstring>
#include <optional>

#include "FuzzSupport.h"
#include "stats/ReportQuery.h"

namespace {

// Fills the value's own bytes in memory order, one input byte each, so negative and extreme
// figures come up too. Spent input reads as zeros: on a little-endian machine a last 01 02 makes
// an int32_t of 513.
template <typename T>
T Number(fuzz::Pieces& pieces) {
    T value{};
    auto* bytes = reinterpret_cast<uint8_t*>(&value);
    for (size_t i = 0; i < sizeof value; ++i) {
        bytes[i] = pieces.Byte();
    }
    return value;
}

// Percent, equals and ampersand belong to the set because the whole query is checked, escapes and
// separators included.
bool IsQueryCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~%=&", c) != nullptr;
}

// Undoes PercentEncode; nothing when the text is not what it writes.
std::optional<std::string> Decode(std::string_view text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain.push_back(text[i]);
            continue;
        }
        // Both digits must still lie in the text: with i at 0, "%41" (size 3) goes on and "%4"
        // (size 2) is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const std::string hex(text.substr(i + 1, 2));
        // Tested before std::stoi, which would accept "+4" or " 4" as a number and throw on "zz".
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            return std::nullopt;
        }
        plain.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
        i += 2;
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    stats::ReportFigures figures;
    figures.result = Number<int32_t>(pieces);
    figures.totalDownloadBytes = Number<uint64_t>(pieces);
    figures.totalUploadBytes = Number<uint64_t>(pieces);
    figures.progress = Number<int32_t>(pieces);
    figures.downloadBytes = Number<uint64_t>(pieces);
    figures.uploadBytes = Number<uint64_t>(pieces);
    figures.downloadSpeed = Number<uint64_t>(pieces);
    figures.uploadSpeed = Number<uint64_t>(pieces);
    figures.downloadTime = Number<int64_t>(pieces);
    figures.p2pDownloadBytes = Number<uint64_t>(pieces);
    figures.p2spDownloadBytes = Number<uint64_t>(pieces);
    figures.utpDownloadBytes = Number<uint64_t>(pieces);
    // Next() cuts at zero bytes, so these three texts hold none; the process name takes whatever
    // is left, zeros included.
    figures.userIp = std::string(pieces.Next());
    figures.uid = std::string(pieces.Next());
    figures.url = std::string(pieces.Next());
    figures.processName = std::string(pieces.Rest());

    const std::string query = stats::FormatReportQuery(figures);
    for (const char c : query) {
        fuzz::Check(IsQueryCharacter(c), "a byte reached the query unescaped");
    }
    const std::string encoded = stats::PercentEncode(figures.url);
    // An empty optional compares unequal to the address, so a malformed escape fails here as well.
    fuzz::Check(Decode(encoded) == figures.url, "percent-encoding does not decode back");
    fuzz::Check(query.find("&url=" + encoded + "&") != std::string::npos,
                "the address is not in the query as one item");
    return 0;
}
