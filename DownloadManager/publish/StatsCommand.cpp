// tw-publish stats: the usage report of one or more statistics logs, as summary.json and a page
// of plots.
#include <QJsonDocument>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "publish/CommandLine.h"
#include "publish/Commands.h"
#include "publish/ReportPage.h"
#include "publish/StatisticsLog.h"
#include "publish/SummaryPlots.h"
#include "publish/UsageSummary.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

const QString kCommand = QStringLiteral("stats");

const QString kUsage = QStringLiteral(
    "Usage: tw-publish stats LOG... --out DIR\n"
    "Reads the statistics logs of one or more servers (the site template's statistics log, or\n"
    "nginx's combined access log) as one, in time order, and writes DIR/summary.json with the\n"
    "figures of the players' reports and DIR/index.html with their plots, drawn by gnuplot from\n"
    "summary.json. Days are UTC days.\n\n"
    "  --out DIR   where the report goes (made when missing)\n"
    "  --help      this text\n\n"
    "Exit status: 0 written, 1 a log could not be read or the plots not drawn (nothing is\n"
    "written then), 64 bad usage.\n");

// All logs taken together: the reports merged by time, the logs' file names in the order given,
// and the sum of their skipped lines.
struct Inputs {
    std::vector<UsageReport> reports;
    QStringList logs;
    int skippedLines = 0;
};

// Every log, or what kept one from being read.
std::optional<Inputs> ReadLogs(const QStringList& paths, QString& error) {
    Inputs inputs;
    std::vector<std::vector<UsageReport>> logs;
    for (const QString& path : paths) {
        LogReading reading = ReadStatisticsLog(path.toStdString());
        // One unreadable log fails the whole run, even when some of its reports were read, since
        // figures from part of the logs would look complete.
        if (!reading.error.isEmpty()) {
            error = QStringLiteral("cannot read %1: %2").arg(path, reading.error);
            return std::nullopt;
        }
        inputs.skippedLines += reading.skippedLines;
        // Only the file name is kept, without its folders: "/a/stats.log" and "/b/stats.log" both
        // appear as "stats.log".
        inputs.logs.append(
            QString::fromStdString(fs::path(path.toStdString()).filename().string()));
        logs.push_back(std::move(reading.reports));
    }
    inputs.reports = MergeInTimeOrder(std::move(logs));
    return inputs;
}

// Mode 0644 lets everyone read the file and only its owner write it.
bool WriteReportFile(const fs::path& path, const QByteArray& bytes, QString& error) {
    if (!platform::WriteFileAtomically(path, std::string_view(bytes.constData(), bytes.size()),
                                       0644)) {
        error = QStringLiteral("cannot write %1").arg(QString::fromStdString(path.string()));
        return false;
    }
    return true;
}

}  // namespace

// The steps run from checking the arguments through reading, summing up and drawing to writing.
// Everything that depends on the logs or on gnuplot comes before the first change on disk, so a
// failure there leaves the output folder as it was, or not made at all.
int RunStats(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption out(QStringLiteral("out"), {}, QStringLiteral("DIR"));
    parser.addOption(out);
    // A status here means the run ends with it; without one the parser holds the arguments for the
    // checks below.
    if (const auto status = ParseCommandLine(parser, arguments, kUsage)) {
        return *status;
    }
    if (parser.positionalArguments().isEmpty()) {
        return BadUsage(kCommand, QStringLiteral("no statistics log given"), kUsage);
    }
    // An option left out and one given an empty value both read as empty, so this covers either.
    if (parser.value(out).isEmpty()) {
        return BadUsage(kCommand, QStringLiteral("--out DIR is needed"), kUsage);
    }
    QString error;
    const auto inputs = ReadLogs(parser.positionalArguments(), error);
    if (!inputs) {
        return Fail(kCommand, error);
    }
    const QByteArray json =
        QJsonDocument(SummariseUsage(inputs->reports, inputs->logs, inputs->skippedLines))
            .toJson(QJsonDocument::Indented);
    // The plots are drawn from the figures as summary.json holds them.
    const QJsonObject summary = QJsonDocument::fromJson(json).object();
    const DrawnPlots drawn = DrawSummaryPlots(summary);
    if (!drawn.error.isEmpty()) {
        return Fail(kCommand, drawn.error);
    }
    const fs::path folder = parser.value(out).toStdString();
    std::error_code made;
    // A folder that already exists is no error. Despite its name, `made` is set when making the
    // folder failed.
    fs::create_directories(folder, made);
    if (made) {
        return Fail(kCommand, QStringLiteral("cannot make %1: %2")
                                  .arg(parser.value(out), QString::fromStdString(made.message())));
    }
    // The `||` stops at the first failure, so index.html is written only once summary.json is in
    // place, and `error` tells of the file that failed.
    if (!WriteReportFile(folder / "summary.json", json, error) ||
        !WriteReportFile(folder / "index.html", ReportPage(summary, drawn.plots).toUtf8(), error)) {
        return Fail(kCommand, error);
    }
    // Reports and machines are taken from the summary, so the message agrees with the file; the
    // skipped lines come from the reading itself.
    Print(QStringLiteral("wrote %1 (%2 reports from %3 machines, %4 lines not reports)")
              .arg(QString::fromStdString((folder / "summary.json").string()))
              .arg(summary.value(QStringLiteral("reports")).toInt())
              .arg(summary.value(QStringLiteral("machines")).toInt())
              .arg(inputs->skippedLines));
    Print(QStringLiteral("wrote %1 (%2 plots)")
              .arg(QString::fromStdString((folder / "index.html").string()))
              .arg(drawn.plots.size()));
    return kExitOk;
}

}  // namespace publish
