// The real window on a desktop of its own: a termination signal in the middle of a download ends
// it as 退出 does (its resume file whole, the next start goes on from there), and the menu's pause
// holds the download where it stands until it is resumed. Saves the paused window's screenshot.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>

#include "DemoProgram.h"
#include "MainWindowPlaces.h"
#include "ResumeFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace places;
using Window = fixtures::Desktop::Window;

constexpr size_t kPieces = 24;  // of 256 KiB in the 6 MiB file

class WindowEnd : public DemoProgramTest {
  protected:
    void SetUp() override {
        DemoProgramTest::SetUp();
        fixtures::PackageServer::Options options;
        options.files = {{"data1.pak", 6u << 20}};
        // Slow enough for the bar to be seen half way.
        options.seederUploadLimit = 384 << 10;
        options.nginxExtra = "limit_rate 384k;";
        Serve(options);
    }

    QImage Shot(Window window) const { return WindowShot(*desktop_, window); }

    // Start clicked and confirmed in the main window of `run`.
    void StartDownload(const fixtures::ProgramRun& run, Window window) {
        ASSERT_TRUE(fixtures::WaitUntil(
            [&] { return StartEnabled(Shot(window), std::getenv("TW_SOURCE_DIR")); }, 30s))
            << "the start button was not enabled";
        ASSERT_TRUE(ClickAt(window, kStartButton.center()));
        const std::optional<Window> confirmation =
            desktop_->WaitForWindow(run.pid(), "^文件保存目录确定$", 10s);
        ASSERT_TRUE(confirmation) << "no save-folder confirmation";
        ASSERT_TRUE(ClickAt(*confirmation, ConfirmButtonCentre()));
    }

    // The share of the bar filled once it is past `least`.
    double FilledPast(Window window, double least) {
        double filled = 0;
        fixtures::WaitUntil(
            [&] {
                filled = Filled(Shot(window));
                return filled > least;
            },
            60s);
        return filled;
    }

    // The menu button's menu, then its fourth item (the pause item) by keyboard.
    bool ChoosePauseItem(Window window) {
        if (!ClickAt(window, kMenuButton)) {
            return false;
        }
        std::this_thread::sleep_for(500ms);
        return desktop_->Press("Down Down Down Down Return");
    }
};

TEST_F(WindowEnd, SignalEndsItAsItsExitDoesAndTheNextStartGoesOn) {
    auto run = Start();
    const std::optional<Window> window = MainWindow(*run);
    ASSERT_TRUE(window) << Output();
    ASSERT_NO_FATAL_FAILURE(StartDownload(*run, *window));
    const double done = FilledPast(*window, 0.2);
    ASSERT_LT(done, 0.8) << "nearly done before the signal";

    ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
    EXPECT_EQ(run->Wait(30s), 0) << "not ended as its exit does; " << Output();
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 2}));
    const auto pieces =
        fixtures::ResumedPieces(ProductTemp() / "data1.pak.twbt", server_->torrent("data1.pak"));
    ASSERT_TRUE(pieces) << "no whole resume file";
    EXPECT_GE(*pieces + 2, static_cast<size_t>(done * kPieces)) << done;

    // The next start goes on from the resume file and finishes the file.
    auto next = Start();
    const std::optional<Window> again = MainWindow(*next);
    ASSERT_TRUE(again) << Output();
    ASSERT_NO_FATAL_FAILURE(StartDownload(*next, *again));
    ASSERT_TRUE(desktop_->WaitForWindow(next->pid(), "^下载结果显示$", 90s)) << Output();
    EXPECT_EQ(fixtures::ReadFile(scratch_ / "home" / "data1.pak"),
              fixtures::ReadFile(server_->payload("data1.pak")));
    // A signal while the result dialog is open ends the program as well.
    ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
    EXPECT_EQ(next->Wait(30s), 0) << Output();
}

TEST_F(WindowEnd, PauseHoldsTheDownloadUntilItIsResumed) {
    auto run = Start();
    const std::optional<Window> window = MainWindow(*run);
    ASSERT_TRUE(window) << Output();
    ASSERT_NO_FATAL_FAILURE(StartDownload(*run, *window));
    ASSERT_LT(FilledPast(*window, 0.25), 0.8) << "nearly done before the pause";

    ASSERT_TRUE(ChoosePauseItem(*window));
    // The bar stands still once the pause is in.
    double before = 0;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            before = Filled(Shot(*window));
            std::this_thread::sleep_for(1500ms);
            return Filled(Shot(*window)) == before;
        },
        20s))
        << "the bar never stood still";
    const QImage paused = Shot(*window);
    const QString folder = QStringLiteral(TW_BINARY_DIR "/e2e-screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(paused.save(folder + "/paused.png", "PNG"));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Filled(Shot(*window)), before);

    ASSERT_TRUE(ChoosePauseItem(*window));
    EXPECT_GT(FilledPast(*window, before + 0.02), before + 0.02) << "not resumed";
    ASSERT_TRUE(desktop_->WaitForWindow(run->pid(), "^下载结果显示$", 90s)) << Output();
    EXPECT_EQ(fixtures::ReadFile(scratch_ / "home" / "data1.pak"),
              fixtures::ReadFile(server_->payload("data1.pak")));
    // Nothing was released or reported for the pause.
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0}));
    ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
    EXPECT_EQ(run->Wait(30s), 0) << Output();
}

}  // namespace
