// The response-head parser over any header lines.
#include "FuzzSupport.h"
#include "net/ResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    ResponseHead head;
    while (!pieces.Rest().empty()) {
        const std::string_view rest = pieces.Rest();
        const size_t end = rest.find('\n');
        // The line keeps its newline for AddLine, so it is cut from Rest() first; Next() then
        // moves the input past it and drops the separator.
        const std::string_view line =
            end == std::string_view::npos ? rest : rest.substr(0, end + 1);
        pieces.Next('\n');
        if (head.AddLine(line)) {
            break;
        }
    }
    (void)head.status();
    (void)head.location();
    const int64_t length = head.contentLength();
    if (const auto range = head.contentRange()) {
        // Either figure may be -1, but no header text may bring it lower.
        fuzz::Check(range->first >= -1 && range->total >= -1, "a range below -1");
    }
    (void)length;
    (void)ParseDecimal(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
