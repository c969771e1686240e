#pragma once

#include <QString>

#include <filesystem>
#include <vector>

#include "publish/UsageReport.h"

namespace publish {

// What one statistics log held: its reports in the order of its lines, and how many lines were
// not reports (other requests, damaged lines).
struct LogReading {
    std::vector<UsageReport> reports;
    int skippedLines = 0;
    QString error;  // the log could not be read
};

// Reads a log of the statistics endpoint: the site template's own lines (one JSON object a line,
// with "time" and "query") or nginx's "combined" access log lines, of which the requests that
// carry a report count.
LogReading ReadStatisticsLog(const std::filesystem::path& path);

// Several logs (several servers') as one, in time order; a report's place among reports of the
// same second stays that of its log.
std::vector<UsageReport> MergeInTimeOrder(std::vector<std::vector<UsageReport>> logs);

}  // namespace publish
