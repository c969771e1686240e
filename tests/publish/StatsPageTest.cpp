// The usage report's page as Chromium renders it: every plot is there, laid out, with marks in
// it. Also saves a screenshot of the page into the build folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <regex>

#include "PublishTool.h"
#include "ScratchFolder.h"

namespace publish_tests {
namespace {

namespace fs = std::filesystem;

// The ids in the order in which the page shows its plots. The test compares them by position, so a
// plot added to or moved on the page needs the same change here.
const char* const kPlots[] = {"reports-per-day", "machines-per-day", "files",
                              "bytes-per-day",   "speed-per-day",    "progress-at-release"};

// Debian's chromium without a window, a profile or any traffic of its own.
ToolResult RunChromium(const fs::path& scratch, std::vector<std::string> arguments) {
    // The profile lies in the test's scratch folder, so runs share no state with each other or
    // with the user's own browser.
    const fs::path profile = scratch / "profile";
    fs::create_directories(profile);
    std::vector<std::string> command = {"chromium",
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile.string()};
    // Chromium refuses to start as root while its sandbox is on.
    if (::geteuid() == 0) {
        command.push_back("--no-sandbox");
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    ToolOptions options;
    // Points the places where Chromium keeps settings and caches into the scratch folder as well.
    options.environment = {{"HOME", scratch.string()},
                           {"XDG_CONFIG_HOME", (scratch / "config").string()},
                           {"XDG_CACHE_HOME", (scratch / "cache").string()}};
    // A browser that hangs is killed after 90 seconds. RunTool then gives status -1, which fails
    // the caller's check for 0.
    options.lifetimeSeconds = 90;
    return RunTool(command, options);
}

// --dump-dom prints the page as HTML, with characters in text escaped, so the JSON has to be
// decoded before it is parsed.
std::string Unescaped(std::string text) {
    // The ampersand comes last: "&amp;lt;" stands for the text "&lt;" and would otherwise end up
    // as "<".
    const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (size_t at; (at = text.find(entity)) != std::string::npos;) {
            text.replace(at, std::strlen(entity), character);
        }
    }
    return text;
}

// Makes a new report from the two fixture logs before each test. A fatal failure in SetUp keeps
// gtest from running the test's body, so the tests can count on the report being there.
class StatsPage : public testing::Test {
  protected:
    void SetUp() override {
        const ToolResult run = RunPublish({"stats", (DataFolder() / "statistics-a.log").string(),
                                           (DataFolder() / "statistics-b.log").string(), "--out",
                                           (scratch_ / "report").string()});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    std::string pageUrl() const {
        return "file://" + (scratch_ / "report" / "index.html").string();
    }

    fixtures::ScratchFolder scratch_;
};

TEST_F(StatsPage, EveryPlotIsRenderedWithMarks) {
    // The checking page gets the report's address in its query and leaves what it found as JSON in
    // its result element.
    const std::string check = "file://" +
                              (fs::path(TW_PUBLISH_TESTS_DIR) / "check-plots.html").string() +
                              "?page=" + pageUrl();
    // Chromium treats one local file reading another as foreign access unless the first option
    // allows it. The time budget lets scripts run for up to 10 seconds of virtual time before the
    // page is printed.
    const ToolResult run = RunChromium(
        scratch_.path(), {"--allow-file-access-from-files", "--virtual-time-budget=10000",
                          "--window-size=1000,4000", "--dump-dom", check});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("<pre id=\"result\">([^<]*)</pre>")))
        << run.out;
    const QJsonObject found =
        QJsonDocument::fromJson(QByteArray::fromStdString(Unescaped(match[1]))).object();
    // Text that is not a JSON object parses to an empty one, so this also catches a broken result.
    ASSERT_FALSE(found.isEmpty()) << match[1];
    ASSERT_FALSE(found.contains("error")) << found.value("error").toString().toStdString();
    const QJsonArray figures = found.value("figures").toArray();
    // ASSERT, because the loop uses the index into kPlots as well.
    ASSERT_EQ(figures.size(), static_cast<qsizetype>(std::size(kPlots)));
    for (qsizetype index = 0; index < figures.size(); ++index) {
        const QJsonObject figure = figures[index].toObject();
        SCOPED_TRACE(kPlots[index]);
        EXPECT_EQ(figure.value("id").toString().toStdString(), kPlots[index]);
        EXPECT_TRUE(figure.value("svg").toBool());
        // A missing value reads as 0 and so fails these limits too.
        EXPECT_GT(figure.value("width").toDouble(), 300);
        EXPECT_GT(figure.value("height").toDouble(), 100);
        EXPECT_GT(figure.value("marks").toInt(), 0);
    }
}

TEST_F(StatsPage, Screenshot) {
    const fs::path folder = fs::path(TW_BINARY_DIR) / "publish-screenshots";
    fs::create_directories(folder);
    const fs::path shot = folder / "stats.png";
    // The build folder outlives the run, so an old picture could otherwise pass for a new one.
    fs::remove(shot);
    const ToolResult run =
        RunChromium(scratch_.path(), {"--hide-scrollbars", "--window-size=900,3000",
                                      "--screenshot=" + shot.string(), pageUrl()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::file_size(shot), 10000u);
}

}  // namespace
}  // namespace publish_tests
