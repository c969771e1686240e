/*
 * Reduces a time-ordered list of usage reports to the JSON summary. One pass over the reports
 * fills tallies per day, per file and per tenth of progress, and remembers each machine's last
 * byte totals so that running totals become amounts received. The entry builders then turn the
 * finished tallies into JSON arrays. The order of the reports matters twice: for the byte
 * differences, and for the first and last report times.
 */
#include "UsageSummary.h"

#include <QJsonArray>

#include <array>
#include <map>
#include <set>

namespace publish {
namespace {

// ProgressEntries and SummariseUsage both take a bucket to be ten percent wide, so this number
// cannot change alone.
constexpr int kBuckets = 10;

// Serves both as a machine's last reported totals and as a day's sum of the differences.
struct SourceBytes {
    uint64_t p2p = 0;
    uint64_t http = 0;
    uint64_t utp = 0;
};

// The tallies of one date. Default values stand for a day without reports, which DayEntries relies
// on.
struct Day {
    std::map<int, int> reports;
    std::set<QString> machines;
    SourceBytes bytes;
    int completed = 0;
    double speedSum = 0;
};

// Sets of uids, so a machine that reports the same file several times counts once.
struct File {
    std::set<QString> began;
    std::set<QString> releasedComplete;
    std::set<QString> releasedIncomplete;
};

// What a machine's run received since its previous report.
SourceBytes Received(const UsageReport& report, SourceBytes& last) {
    const SourceBytes now{report.p2pBytes, report.httpBytes, report.utpBytes};
    // If any one total has fallen, all three count from zero again. With a last p2p of 500, a
    // report of 700 adds 200, while a report of 100 starts a new run and adds 100. A machine's
    // first report is compared with zeros and so adds its totals whole.
    const bool newRun = now.p2p < last.p2p || now.http < last.http || now.utp < last.utp;
    const SourceBytes delta =
        newRun ? now : SourceBytes{now.p2p - last.p2p, now.http - last.http, now.utp - last.utp};
    last = now;
    return delta;
}

// Completed downloads: a downloader released complete that downloaded something.
void CountSpeed(const UsageReport& report, Day& day) {
    // The test on the time also keeps the division below from dividing by zero.
    if (report.result == 4 && report.downloadTime > 0 && report.downloadBytes > 0) {
        ++day.completed;
        day.speedSum +=
            static_cast<double>(report.downloadBytes) / static_cast<double>(report.downloadTime);
    }
}

void CountFile(const UsageReport& report, std::map<QString, File>& files) {
    if (report.url.isEmpty()) {
        return;
    }
    // The entry is made before the result is looked at, so a file named only in reports with other
    // results is still listed, with three zeros.
    File& file = files[report.url];
    if (report.result == 3) {
        file.began.insert(report.uid);
    } else if (report.result == 4) {
        file.releasedComplete.insert(report.uid);
    } else if (report.result == 2) {
        file.releasedIncomplete.insert(report.uid);
    }
}

QString Iso(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

QJsonObject DayEntry(const QDate& date, const Day& day) {
    QJsonObject reports;
    for (const auto& [result, count] : day.reports) {
        reports.insert(QString::number(result), count);
    }
    // JSON numbers are doubles, which hold byte counts exactly up to 2^53.
    const QJsonObject bytes{{QStringLiteral("p2p"), static_cast<double>(day.bytes.p2p)},
                            {QStringLiteral("http"), static_cast<double>(day.bytes.http)},
                            {QStringLiteral("utp"), static_cast<double>(day.bytes.utp)}};
    return {
        {QStringLiteral("day"), date.toString(Qt::ISODate)},
        {QStringLiteral("reports"), reports},
        {QStringLiteral("machines"), static_cast<int>(day.machines.size())},
        {QStringLiteral("bytes"), bytes},
        {QStringLiteral("completed_downloads"), day.completed},
        {QStringLiteral("average_speed"), day.completed > 0 ? day.speedSum / day.completed : 0}};
}

// Every day from the first report's to the last one's, those without reports included.
QJsonArray DayEntries(const std::map<QDate, Day>& days) {
    QJsonArray entries;
    // begin() and rbegin() below must not be dereferenced on an empty map.
    if (days.empty()) {
        return entries;
    }
    const Day none;
    // Reports on 1 and 4 March give four entries, the middle two built from `none`, so the series
    // has no gaps.
    for (QDate date = days.begin()->first; date <= days.rbegin()->first; date = date.addDays(1)) {
        const auto found = days.find(date);
        entries.append(DayEntry(date, found != days.end() ? found->second : none));
    }
    return entries;
}

QJsonArray FileEntries(const std::map<QString, File>& files) {
    QJsonArray entries;
    for (const auto& [url, file] : files) {
        entries.append(QJsonObject{
            {QStringLiteral("url"), url},
            {QStringLiteral("began"), static_cast<int>(file.began.size())},
            {QStringLiteral("released_complete"), static_cast<int>(file.releasedComplete.size())},
            {QStringLiteral("released_incomplete"),
             static_cast<int>(file.releasedIncomplete.size())}});
    }
    return entries;
}

QJsonArray ProgressEntries(const std::array<int, kBuckets>& buckets) {
    QJsonArray entries;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        // Bucket 3 is 30 to 39. The last one is 90 to 100, since a progress of 100 is counted
        // there too.
        entries.append(
            QJsonObject{{QStringLiteral("from"), bucket * 10},
                        {QStringLiteral("to"), bucket == kBuckets - 1 ? 100 : bucket * 10 + 9},
                        {QStringLiteral("downloads"), buckets[bucket]}});
    }
    return entries;
}

}  // namespace

// The list is in an order of its own, not by number. A new code needs an entry here and a text in
// ResultName, which otherwise calls it "other".
const std::vector<int>& KnownResults() {
    static const std::vector<int> results = {7, 8, 3, 0, 1, 2, 4, 6, 9};
    return results;
}

QString ResultName(int result) {
    switch (result) {
        case 0:
            return QStringLiteral("a file is complete");
        case 1:
            return QStringLiteral("a file failed");
        case 2:
            return QStringLiteral("released incomplete");
        case 3:
            return QStringLiteral("a file's download began");
        case 4:
            return QStringLiteral("released complete");
        case 6:
            return QStringLiteral("no information file");
        case 7:
            return QStringLiteral("set up");
        case 8:
            return QStringLiteral("download started");
        case 9:
            return QStringLiteral("installer started");
        default:
            return QStringLiteral("other");
    }
}

QJsonObject SummariseUsage(const std::vector<UsageReport>& reports, const QStringList& logs,
                           int skippedLines) {
    std::map<QDate, Day> days;
    std::map<QString, File> files;
    std::map<QString, SourceBytes> lastTotals;
    std::set<QString> machines;
    std::array<int, kBuckets> progress{};
    for (const UsageReport& report : reports) {
        // The date is in UTC because ParseReportQuery converts the time; local times here would
        // move reports near midnight to another day.
        Day& day = days[report.time.date()];
        ++day.reports[report.result];
        day.machines.insert(report.uid);
        machines.insert(report.uid);
        // A uid not seen before gets zeroed totals from the map. Received then stores this
        // report's totals there for the next one, so it must run exactly once per report.
        const SourceBytes received = Received(report, lastTotals[report.uid]);
        day.bytes.p2p += received.p2p;
        day.bytes.http += received.http;
        day.bytes.utp += received.utp;
        // The speeds are summed per download and averaged later: 100 bytes in 1 second and 100 in
        // 10 give (100 + 10) / 2 = 55.
        CountSpeed(report, day);
        CountFile(report, files);
        if (report.result == 2) {
            // 47 / 10 lands in bucket 4. 100 / 10 would be 10, one past the end, so the clamp
            // brings it back to 9; negative values go to bucket 0.
            ++progress[std::clamp(report.progress / 10, 0, kBuckets - 1)];
        }
    }
    QJsonObject summary{{QStringLiteral("generator"), QStringLiteral("tw-publish stats")},
                        {QStringLiteral("logs"), QJsonArray::fromStringList(logs)},
                        {QStringLiteral("skipped_lines"), skippedLines},
                        {QStringLiteral("reports"), static_cast<int>(reports.size())},
                        {QStringLiteral("machines"), static_cast<int>(machines.size())},
                        {QStringLiteral("days"), DayEntries(days)},
                        {QStringLiteral("files"), FileEntries(files)},
                        {QStringLiteral("progress_at_release"), ProgressEntries(progress)}};
    // front() and back() need at least one report; without any, the summary simply lacks these two
    // keys.
    if (!reports.empty()) {
        summary.insert(QStringLiteral("first_report"), Iso(reports.front().time));
        summary.insert(QStringLiteral("last_report"), Iso(reports.back().time));
    }
    return summary;
}

}  // namespace publish
