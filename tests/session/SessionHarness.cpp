/*
 * Sets up the environment of a session test and drives the session from the test's own thread.
 * SetUp redirects the XDG and temporary folders before a session exists; Serve starts the server
 * whose addresses Product copies, so it has to run before MakeSession when something is to be
 * downloaded. The session is given view_, and RunUntil turns the event loop while it polls what
 * view_ has recorded. An ASSERT_ leaves only the function it stands in, so nested helpers are
 * called through ASSERT_NO_FATAL_FAILURE.
 */
#include "SessionHarness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

#include "ReleaseSigning.h"
#include "net/SelfUpdate.h"
#include "platform/UserPaths.h"
#include "stats/ReportSender.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Qt allows one application object at a time and keeps argc by reference, so all of these are
// static: made by the first test's SetUp and shared by later tests in the process.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "session_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

}  // namespace

void SessionTest::SetUp() {
    Application();
    for (const char* folder : {"config", "tmp", "data", "runtime"}) {
        fixtures::MakePrivateFolder(scratch_ / folder);
    }
    ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    ::setenv("TMPDIR", (scratch_ / "tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch_ / "runtime").c_str(), 1);
    // No login manager of the machine's hears the session (tests with a stand-in name theirs).
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    platform::SetProductName(kProductName);
    // Checks that TMPDIR and the product name took effect, before a session writes to the wrong
    // temporary folder.
    ASSERT_EQ(fs::path(platform::ProductTempFolder()), ProductTemp());
}

void SessionTest::TearDown() {
    // Ends the session while the log capture still exists: log_ is declared after session_, so the
    // implicit destruction would take log_ first.
    session_.reset();
}

fixtures::PackageServer::Options SessionTest::Files(std::vector<std::string> names, uint64_t size) {
    fixtures::PackageServer::Options options;
    for (auto& name : names) {
        options.files.push_back({std::move(name), size});
    }
    return options;
}

void SessionTest::Serve(fixtures::PackageServer::Options options) {
    // Has to match the name Product() gives the session; Files() leaves it unset.
    options.product = kProductName;
    server_ = std::make_unique<fixtures::PackageServer>(std::move(options));
    ASSERT_EQ(server_->error(), "");
    stats::SetStatisticsUrl(server_->statisticsUrl());
}

ProductConfig SessionTest::Product(int64_t installPacketSize) const {
    ProductConfig product;
    product.ProductName = kProductName;
    product.ProductRegistryKey = QStringLiteral("Software\\Tarrowen\\TwSessionTest");
    product.singleApplicationMutex = QStringLiteral("TwSessionTest_Mutex");
    // Before Serve there is no server, and both addresses stay empty.
    product.statisticsUrl = server_ ? server_->statisticsUrl() : std::string();
    product.InstallPacketSize = installPacketSize;
    product.ProductTitle = QStringLiteral("Session Test");
    product.configureFileDownloadUrl =
        server_ ? QString::fromStdString(server_->infoUrl()) : QString();
    product.holeServerAddress = "127.0.0.1";
    product.updatePublicKey = fixtures::TestPublicKey();
    return product;
}

session::SessionOptions SessionTest::Options() const {
    session::SessionOptions options;
    options.fetchPolicy = {2, 100ms, 10, {}};
    options.pollPeriod = 100ms;
    options.exitBound = 5s;
    options.versionCheck = update_check_thread;
    return options;
}

void SessionTest::MakeSession(const ProductConfig& product, session::SessionOptions options) {
    session_ = std::make_unique<session::Session>(product, view_, std::move(options));
}

void SessionTest::SetUpUntilReady() {
    session_->SetUp({});
    // An outcome also ends the wait, so a failed set-up is reported at once and not after 30
    // seconds; the next assertion tells the two cases apart.
    ASSERT_TRUE(RunUntil([&] { return view_.startEnabled || view_.outcome; }, 30s));
    ASSERT_TRUE(view_.startEnabled) << "the session information did not come";
}

void SessionTest::StartFromTheWebSeed(std::vector<std::string> names, uint64_t size,
                                      const std::string& rate) {
    auto options = Files(std::move(names), size);
    // Without seeders the web seed is the only source, so nginx's limit governs the speed.
    options.seeders = false;
    options.nginxExtra = "limit_rate " + rate + ";";
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
}

void SessionTest::StartInto(const fs::path& saveFolder) {
    // The view's answer has to be in place before the session asks for a folder. Nothing here
    // waits for the download; WaitForOutcome does that.
    view_.folderChoice = QString::fromStdString(saveFolder.string());
    session_->ChooseSaveFolder();
    session_->StartDownload();
}

void SessionTest::ExitUntilClosed() {
    ASSERT_TRUE(session_->Exit());
    // Exit only begins the sequence. The 20 seconds leave room beyond the exitBound of 5 seconds
    // set in Options().
    ASSERT_TRUE(RunUntil([&] { return view_.closed(); }, 20s));
}

bool SessionTest::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero limit, and one met during the last slice still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Timers and queued calls of this thread run inside these slices of about 20 ms; sleeping
        // instead would stall a session that depends on them.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool SessionTest::WaitForOutcome(std::chrono::milliseconds limit) {
    return RunUntil([&] { return view_.outcome.has_value(); }, limit);
}

fs::path SessionTest::ProductTemp() const {
    return scratch_ / "tmp" / kProductName;
}

void SessionTest::ExpectDownloaded(const std::string& name, const fs::path& folder) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole payload.
    EXPECT_TRUE(fixtures::ReadFile(folder / name) == fixtures::ReadFile(server_->payload(name)))
        << name << " differs from what was published";
}

bool SessionTest::Logged(const std::string& line) const {
    for (const std::string& logged : log_.lines()) {
        if (logged == "E:" + line) {
            return true;
        }
    }
    return false;
}

::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected) {
    // One pass, where each line can satisfy one expected entry at most: {a, x, b} matches {a, b},
    // but {a, a} needs two lines "a". An empty `expected` succeeds.
    size_t next = 0;
    for (const std::string& line : lines) {
        if (next < expected.size() && line == expected[next]) {
            ++next;
        }
    }
    if (next == expected.size()) {
        return ::testing::AssertionSuccess();
    }
    // Here `next` is below expected.size(), so it indexes the first entry that was not found.
    auto failure = ::testing::AssertionFailure()
                   << "missing in order: \"" << expected[next] << "\"; the lines were:";
    for (const std::string& line : lines) {
        failure << "\n  " << line;
    }
    return failure;
}
