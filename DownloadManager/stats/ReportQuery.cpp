/*
 * Turns the figures of a report into the text that follows the endpoint address. Items are joined
 * with "&" in one fixed order, and text values pass through PercentEncode, so an "&" or "=" inside
 * a path cannot start a new item. The text has no leading "?", so the address in front must supply
 * any separator.
 */
#include "stats/ReportQuery.h"

namespace stats {
namespace {

// Plain ranges instead of isalnum keep the locale out of it: bytes from 0x80 up are always
// escaped.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char byte : text) {
        // Where char is signed, a byte above 0x7F would give a negative index into kDigits. As
        // unsigned, 0xE9 becomes %E9.
        const auto c = static_cast<unsigned char>(byte);
        if (IsUnreserved(c)) {
            encoded.push_back(byte);
        } else {
            encoded += {'%', kDigits[c >> 4], kDigits[c & 0x0F]};
        }
    }
    return encoded;
}

std::string FormatReportQuery(const ReportFigures& f) {
    // The address and identifier hold only unreserved characters; encoding them changes
    // nothing and keeps a stray byte from ever reaching the query unescaped.
    return "userip=" + PercentEncode(f.userIp) + "&uid=" + PercentEncode(f.uid) +
           "&url=" + PercentEncode(f.url) + "&caller=DLBT_3.6.1&type=5" +
           "&result=" + std::to_string(f.result) +
           "&totaldownloadbytes=" + std::to_string(f.totalDownloadBytes) +
           "&totaluploadbytes=" + std::to_string(f.totalUploadBytes) +
           "&progress=" + std::to_string(f.progress) +
           "&downloadbytes=" + std::to_string(f.downloadBytes) +
           "&uploadbytes=" + std::to_string(f.uploadBytes) +
           "&downloadspeed=" + std::to_string(f.downloadSpeed) +
           "&uploadspeed=" + std::to_string(f.uploadSpeed) +
           "&downloadtime=" + std::to_string(f.downloadTime) +
           "&p2pdownloadbytes=" + std::to_string(f.p2pDownloadBytes) +
           "&p2spdownloadbytes=" + std::to_string(f.p2spDownloadBytes) +
           "&utpdownloadbytes=" + std::to_string(f.utpDownloadBytes) +
           "&processName=" + PercentEncode(f.processName);
}

}  // namespace stats
