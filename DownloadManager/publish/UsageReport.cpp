/*
 * Turns the query text of one usage report into a UsageReport. A numeric result and a non-empty
 * uid are required; the other figures fall back to zero, so a report that lacks some of them still
 * counts.
 */
#include "UsageReport.h"

#include <QUrlQuery>

namespace publish {
namespace {

// A missing or non-numeric figure becomes 0. Unsigned types take their own branch to keep the full
// 64-bit range.
template <typename Number>
Number Figure(const QUrlQuery& query, const char* key) {
    bool ok = false;
    const QString text = query.queryItemValue(QString::fromLatin1(key));
    if constexpr (std::is_unsigned_v<Number>) {
        const Number value = static_cast<Number>(text.toULongLong(&ok));
        return ok ? value : 0;
    } else {
        const Number value = static_cast<Number>(text.toLongLong(&ok));
        return ok ? value : 0;
    }
}

}  // namespace

std::optional<UsageReport> ParseReportQuery(const QDateTime& time, const QString& query) {
    const QUrlQuery items(query);
    bool resultOk = false;
    const int result = items.queryItemValue(QStringLiteral("result")).toInt(&resultOk);
    const QString uid = items.queryItemValue(QStringLiteral("uid"));
    // 0 is a valid result code, so only resultOk can tell "result=0" from a query without a
    // result.
    if (!resultOk || uid.isEmpty()) {
        return std::nullopt;
    }
    UsageReport report;
    report.time = time.toUTC();
    report.uid = uid;
    // The program percent-encodes the name, so every byte of it comes back whole.
    report.url = items.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    report.result = result;
    report.progress = Figure<int>(items, "progress");
    report.downloadBytes = Figure<uint64_t>(items, "downloadbytes");
    report.downloadTime = Figure<int64_t>(items, "downloadtime");
    report.p2pBytes = Figure<uint64_t>(items, "p2pdownloadbytes");
    report.httpBytes = Figure<uint64_t>(items, "p2spdownloadbytes");
    report.utpBytes = Figure<uint64_t>(items, "utpdownloadbytes");
    return report;
}

}  // namespace publish
