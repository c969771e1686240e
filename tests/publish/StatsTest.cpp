// tw-publish stats over fixture logs whose figures are known, and over reports that try to reach
// the plotting script or the page.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "PublishTool.h"
#include "ScratchFolder.h"

namespace publish_tests {
namespace {

namespace fs = std::filesystem;

QJsonObject ReadSummary(const fs::path& folder) {
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(fixtures::ReadFile(folder / "summary.json")))
        .object();
}

// The value at a path of keys and array indices, such as "days/0/bytes/p2p".
QJsonValue At(const QJsonObject& summary, const QString& path) {
    QJsonValue value = summary;
    for (const QString& step : path.split(u'/')) {
        value = value.isArray() ? value.toArray().at(step.toInt()) : value.toObject().value(step);
    }
    return value;
}

TEST(Stats, TwoServersLogsGiveTheirKnownFigures) {
    fixtures::ScratchFolder out;
    const ToolResult run =
        RunPublish({"stats", (DataFolder() / "statistics-a.log").string(),
                    (DataFolder() / "statistics-b.log").string(), "--out", out.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("19 reports from 3 machines, 2 lines not reports"), std::string::npos)
        << run.out;
    const QJsonObject summary = ReadSummary(out.path());
    constexpr double kMiB = 1 << 20;
    const std::pair<const char*, double> figures[] = {
        {"reports", 19},
        {"machines", 3},
        {"skipped_lines", 2},
        // The days in between are there with nothing in them.
        {"days/1/machines", 0},
        {"days/0/machines", 3},
        {"days/2/machines", 2},
        // Reports of one day by result code; the second server's line of 08:30 UTC (+0200 in
        // its log) lands on the first day.
        {"days/0/reports/7", 2},
        {"days/0/reports/6", 1},
        {"days/0/reports/3", 2},
        {"days/2/reports/3", 3},
        {"days/2/reports/4", 2},
        {"days/2/reports/1", 1},
        // A machine's totals count once; those that go down are a new run of the program.
        {"days/0/bytes/p2p", 450 * kMiB},
        {"days/0/bytes/http", 250 * kMiB},
        {"days/0/bytes/utp", 0},
        {"days/2/bytes/p2p", 320 * kMiB},
        {"days/2/bytes/http", 205 * kMiB},
        {"days/2/bytes/utp", 100 * kMiB},
        // Completed downloads that downloaded something: 600 MiB in 602 s, then in 1200 s.
        {"days/0/completed_downloads", 1},
        {"days/0/average_speed", 600 * kMiB / 602},
        {"days/2/completed_downloads", 1},
        {"days/2/average_speed", 600 * kMiB / 1200},
        // Files by distinct machines; the name came percent-encoded.
        {"files/0/began", 2},
        {"files/0/released_complete", 2},
        {"files/0/released_incomplete", 1},
        {"files/1/began", 1},
        {"files/1/released_incomplete", 1},
        {"files/2/released_complete", 1},
        // Incomplete releases at 45 % and at 10 %.
        {"progress_at_release/1/downloads", 1},
        {"progress_at_release/4/downloads", 1},
        {"progress_at_release/0/downloads", 0},
        {"progress_at_release/9/to", 100},
    };
    for (const auto& [path, expected] : figures) {
        EXPECT_DOUBLE_EQ(At(summary, QString::fromLatin1(path)).toDouble(), expected) << path;
    }
    EXPECT_EQ(At(summary, "days/1/day").toString(), "2025-06-02");
    EXPECT_EQ(At(summary, "files/0/url").toString(), "data1.pak");
    EXPECT_EQ(At(summary, "files/2/url").toString(), "setup+1.exe");
    EXPECT_EQ(At(summary, "first_report").toString(), "2025-06-01T08:00:00Z");
    EXPECT_EQ(At(summary, "last_report").toString(), "2025-06-03T12:50:00Z");
    EXPECT_TRUE(fs::exists(out / "index.html"));
}

TEST(Stats, AnUnreadableLogWritesNothing) {
    fixtures::ScratchFolder out;
    const ToolResult run =
        RunPublish({"stats", (DataFolder() / "statistics-a.log").string(),
                    (out / "missing.log").string(), "--out", (out / "report").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tw-publish stats: cannot read " + (out / "missing.log").string()),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out / "report"));
}

TEST(Stats, ANameFromAPlayerStaysALabel) {
    fixtures::ScratchFolder out;
    const fs::path planted = out / "planted";
    // A name that would end gnuplot's data and give it commands, and one that would be markup.
    const std::string name = "x%22%0AEOD%0Aset%20output%20%27" + planted.string() +
                             "%27%0Aplot%201%0A%3Cscript%3Ealert(1)%3C%2Fscript%3E";
    const std::string query = "uid=0A1B2C3D4E5F60718293A4B5C6D7E8F9&url=" + name + "&result=3";
    fixtures::WriteFile(out / "hostile.log",
                        "{\"time\":\"2025-06-01T08:00:00+00:00\",\"query\":\"" + query + "\"}\n");
    const ToolResult run =
        RunPublish({"stats", (out / "hostile.log").string(), "--out", (out / "report").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(planted));
    const std::string page = fixtures::ReadFile(out / "report" / "index.html");
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    // summary.json keeps the name as it came.
    EXPECT_TRUE(At(ReadSummary(out / "report"), "files/0/url").toString().contains("set output"));
}

TEST(Stats, BadUsageAndHelp) {
    EXPECT_EQ(RunPublish({"stats", "--out", "/nonexistent"}).status, 64);
    EXPECT_EQ(RunPublish({"stats", "some.log"}).status, 64);
    const ToolResult help = RunPublish({"stats", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tw-publish stats", 0), 0u) << help.out;
}

}  // namespace
}  // namespace publish_tests
