/*
 * Extracts usage reports from web server logs and joins the reports of several logs in time order.
 * Each line goes to the JSON or the access log parser by its first character, and both pass a time
 * and a query text to ParseReportQuery, whose result decides whether the line counts as a report.
 * A line that gives none is counted and passed over, so a damaged line does not cost the rest of
 * the log.
 */
#include "StatisticsLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace publish {
namespace {

// nginx takes no request line longer than its header buffers; anything longer is not a report.
constexpr qint64 kLongestLine = 64 * 1024;

std::optional<UsageReport> FromTemplateLine(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject entry = document.object();
    // A missing or non-string "time" reads as an empty string, which is no valid date, so such a
    // line is dropped.
    const QDateTime time =
        QDateTime::fromString(entry.value(QStringLiteral("time")).toString(), Qt::ISODate);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return ParseReportQuery(time, entry.value(QStringLiteral("query")).toString());
}

// "07/Jun/2025:10:00:00 +0200" as UTC.
QDateTime CombinedTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^(\S+) ([+-])(\d\d)(\d\d)$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    // The C locale keeps month names English ("Jun") whatever the system's language.
    const QDateTime local =
        QLocale::c().toDateTime(match.captured(1), QStringLiteral("dd/MMM/yyyy:HH:mm:ss"));
    if (!local.isValid()) {
        return {};
    }
    // The offset in seconds is taken off again to reach UTC: "+0200" gives (2 * 60 + 0) * 60 =
    // 7200, so 10:00:00 becomes 08:00:00; "-0330" gives 12600, which is added, so 10:00:00 becomes
    // 13:30:00.
    const int offset = (match.captured(3).toInt() * 60 + match.captured(4).toInt()) * 60;
    const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
    return asUtc.addSecs(match.captured(2) == u'+' ? -offset : offset);
}

std::optional<UsageReport> FromCombinedLine(const QByteArray& line) {
    // Captures the time, the path and the query: `"GET /s?a=1 HTTP/1.1"` yields "a=1" as the
    // third. A request without '?' does not match, and the path is not looked at further.
    static const QRegularExpression form(
        QStringLiteral(R"(^\S+ \S+ \S+ \[([^\]]+)\] "(?:GET|HEAD) ([^ "?]*)\?([^ "]*)[^"]*" )"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDateTime time = CombinedTime(match.captured(1));
    if (!time.isValid()) {
        return std::nullopt;
    }
    return ParseReportQuery(time, match.captured(3));
}

void SkipRestOfLine(QFile& file) {
    while (!file.atEnd() && !file.readLine(kLongestLine).endsWith('\n')) {
    }
}

}  // namespace

LogReading ReadStatisticsLog(const std::filesystem::path& path) {
    LogReading reading;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        reading.error = file.errorString();
        return reading;
    }
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(kLongestLine);
        // A piece without a line end before the end of the file is the start of an overlong line.
        // Its rest must be skipped too, or it would be parsed and counted as lines of its own. A
        // last line that merely lacks its '\n' is still read.
        if (!raw.endsWith('\n') && !file.atEnd()) {
            SkipRestOfLine(file);
            ++reading.skippedLines;
            continue;
        }
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const auto report = line.startsWith('{') ? FromTemplateLine(line) : FromCombinedLine(line);
        if (report) {
            reading.reports.push_back(*report);
        } else {
            ++reading.skippedLines;
        }
    }
    // A read error midway leaves the reports gathered so far in place, so callers must look at
    // `error` before using them.
    if (file.error() != QFileDevice::NoError) {
        reading.error = file.errorString();
    }
    return reading;
}

std::vector<UsageReport> MergeInTimeOrder(std::vector<std::vector<UsageReport>> logs) {
    std::vector<UsageReport> all;
    for (auto& log : logs) {
        all.insert(all.end(), std::make_move_iterator(log.begin()),
                   std::make_move_iterator(log.end()));
    }
    // A full sort, so a log whose own lines are out of order is put right as well. Being stable,
    // it leaves reports of equal time in the order of `logs`.
    std::stable_sort(all.begin(), all.end(),
                     [](const UsageReport& a, const UsageReport& b) { return a.time < b.time; });
    return all;
}

}  // namespace publish
