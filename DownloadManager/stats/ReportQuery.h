#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stats {

// The figures of one usage report, before they are written as query text.
struct ReportFigures {
    std::string userIp;  // dotted IPv4 or empty
    std::string uid;     // machine identifier
    std::string url;     // first file of the torrent, narrow, or empty
    int32_t result = 0;
    uint64_t totalDownloadBytes = 0;
    uint64_t totalUploadBytes = 0;
    int32_t progress = 0;  // percent, truncated
    uint64_t downloadBytes = 0;
    uint64_t uploadBytes = 0;
    uint64_t downloadSpeed = 0;
    uint64_t uploadSpeed = 0;
    int64_t downloadTime = 0;  // seconds
    uint64_t p2pDownloadBytes = 0;
    uint64_t p2spDownloadBytes = 0;
    uint64_t utpDownloadBytes = 0;
    std::string processName;
};

// Every byte other than an unreserved character as "%" and two uppercase hexadecimal digits.
std::string PercentEncode(std::string_view text);

// All eighteen items in their fixed order, text values percent-encoded.
std::string FormatReportQuery(const ReportFigures& figures);

}  // namespace stats
