#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace publish {

// One usage report as the statistics endpoint received it: when, and the figures of its query.
struct UsageReport {
    QDateTime time;  // UTC
    QString uid;
    QString url;  // the file's name, decoded; empty when the report names none
    int result = 0;
    int progress = 0;
    uint64_t downloadBytes = 0;
    int64_t downloadTime = 0;  // seconds
    // The process's totals by source since it started.
    uint64_t p2pBytes = 0;
    uint64_t httpBytes = 0;
    uint64_t utpBytes = 0;
};

// The report carried by a query text (the part after "?"); nothing when it is not a report (no
// uid or no result).
std::optional<UsageReport> ParseReportQuery(const QDateTime& time, const QString& query);

}  // namespace publish
