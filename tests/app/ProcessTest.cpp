// The program's processes on a desktop of their own (Xvfb, trayer as the tray host, no window
// manager), in a private network namespace: one copy at a time, a second start that brings the
// first window back from the tray, the start modes, and what a lost lock, an unusable runtime
// folder or a missing display do.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "DemoProgram.h"
#include "PortHolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Window = fixtures::Desktop::Window;

// Places in the main window.
const QPoint kCloseButton(510, 24);     // 1014; its left edge lies under 1013
const QPoint kMinimiseButton(466, 24);  // 1013

class ProcessTest : public DemoProgramTest {
  protected:
    // Starts the program and waits for its window.
    std::pair<std::unique_ptr<fixtures::ProgramRun>, Window> Running(
        std::vector<std::string> arguments = {}) {
        auto run = Start(std::move(arguments));
        const std::optional<Window> window = MainWindow(*run);
        EXPECT_TRUE(window) << Output();
        return {std::move(run), window.value_or(0)};
    }

    // Puts the window into the tray by its button.
    void HideByClick(Window window, QPoint button = kCloseButton) {
        ASSERT_TRUE(ClickAt(window, button));
        ASSERT_TRUE(fixtures::WaitUntil([&] { return !desktop_->Viewable(window); }, 5s))
            << "the window did not go into the tray";
    }

    // A second start: it ends with status 0 and brings `first` back.
    void SecondStartRaises(Window first, std::vector<std::string> arguments = {}) {
        auto second = Start(std::move(arguments));
        EXPECT_EQ(second->Wait(15s), 0) << Output();
        EXPECT_TRUE(desktop_->Windows(second->pid(), kTitle).empty());
        EXPECT_TRUE(fixtures::WaitUntil([&] { return desktop_->Viewable(first); }, 5s))
            << "the first window was not brought back";
    }
};

TEST_F(ProcessTest, SecondStartBringsTheFirstWindowBackFromTheTrayAndEndsWithZero) {
    auto [first, window] = Running();
    ASSERT_NE(window, 0u);
    // The running window is published by its number on the display.
    EXPECT_EQ(PublishedWindow(), static_cast<uint32_t>(window));
    HideByClick(window);
    SecondStartRaises(window);
    EXPECT_TRUE(first->running());
    // Again, the window hidden by its other button.
    HideByClick(window, kMinimiseButton);
    SecondStartRaises(window);
}

TEST_F(ProcessTest, TrayIconDoubleClickBringsTheWindowBackAndRightClickOpensTheMenu) {
    auto [run, window] = Running();
    ASSERT_NE(window, 0u);
    std::optional<Window> icon;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] { return (icon = desktop_->TrayIconOf(run->pid())).has_value(); }, 10s))
        << "no icon in the tray";
    HideByClick(window);
    const QRect place = desktop_->Geometry(*icon).value_or(QRect());
    ASSERT_TRUE(desktop_->Click(place.center(), 2));
    EXPECT_TRUE(fixtures::WaitUntil([&] { return desktop_->Viewable(window); }, 5s));

    // The menu is a window of its own that shows at the cursor.
    const auto shownWindows = [&] {
        std::vector<Window> shown;
        for (Window each : desktop_->Windows(run->pid(), ".*")) {
            if (desktop_->Viewable(each) && each != window && each != *icon) {
                shown.push_back(each);
            }
        }
        return shown;
    };
    ASSERT_TRUE(shownWindows().empty());
    ASSERT_TRUE(desktop_->Click(place.center(), 1, 3));
    std::vector<Window> menu;
    EXPECT_TRUE(fixtures::WaitUntil([&] { return !(menu = shownWindows()).empty(); }, 5s))
        << "the menu did not open";
    ASSERT_EQ(menu.size(), 1u);
    const QRect menuPlace = desktop_->Geometry(menu[0]).value_or(QRect());
    EXPECT_LE(std::abs(menuPlace.top() - place.center().y()), place.height());
    desktop_->Press("Escape");
    EXPECT_TRUE(fixtures::WaitUntil([&] { return shownWindows().empty(); }, 5s));
}

TEST_F(ProcessTest, StartSweepsStalePartialFilesOfTheTemporaryFolder) {
    const fs::path stale = scratch_ / "tmp" / "httpAbC123";
    const fs::path fresh = scratch_ / "tmp" / "httpXyZ789";
    fixtures::WriteFile(stale, "left by a killed fetch");
    fixtures::WriteFile(fresh, "a fetch of another copy");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(30));
    auto [run, window] = Running();
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(ProcessTest, WithoutATrayHostTheWindowStaysWhereThePlayerCanReachIt) {
    desktop_.reset();
    desktop_ = std::make_unique<fixtures::Desktop>(false);
    ASSERT_EQ(desktop_->error(), "");
    auto [run, window] = Running();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ClickAt(window, kCloseButton));
    ASSERT_TRUE(ClickAt(window, kMinimiseButton));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(desktop_->Viewable(window));
    SecondStartRaises(window);
}

TEST_F(ProcessTest, UpdateFailedStartIsRefusedWhileACopyRuns) {
    auto [first, window] = Running();
    ASSERT_NE(window, 0u);
    HideByClick(window);
    SecondStartRaises(window, {"updateFailed;start"});
}

TEST_F(ProcessTest, SelfUpdateStartRunsBesideARunningCopy) {
    auto [first, window] = Running();
    ASSERT_NE(window, 0u);
    // Nothing answers at the address: the copy goes on trying while the test looks.
    auto copy = Start({"bin_start;http://127.0.0.1:18238/demo/bin/tw-download"});
    const std::optional<Window> copyWindow = MainWindow(*copy);
    ASSERT_TRUE(copyWindow) << Output();
    EXPECT_NE(*copyWindow, window);
    EXPECT_TRUE(copy->running());
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(desktop_->Viewable(window));
    copy->Kill();
}

TEST_F(ProcessTest, StartModesDecideWhetherTheVersionIsChecked) {
    Serve(Files({"data1.pak"}));
    const struct {
        std::vector<std::string> arguments;
        size_t informationFetches;
        bool checked;
    } cases[] = {
        {{}, 2, true},
        {{"updateFailed;start"}, 1, false},
        // A ';' without either word is a normal start.
        {{"/opt/games;x/tw-download something;else"}, 2, true},
    };
    // The information file itself, not its signature.
    const auto informationFetches = [&] {
        return server_->requests("/config/DemoDownloaderInfo.ini ").size();
    };
    for (const auto& c : cases) {
        const size_t fetchesBefore = informationFetches();
        const size_t reportsBefore = server_->reportedResults().size();
        auto run = Start(c.arguments);
        ASSERT_TRUE(MainWindow(*run)) << Output();
        // The set-up report comes after the session information in either mode.
        ASSERT_TRUE(fixtures::WaitUntil(
            [&] {
                return server_->reportedResults().size() > reportsBefore &&
                       informationFetches() >= fetchesBefore + c.informationFetches;
            },
            15s));
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(informationFetches() - fetchesBefore, c.informationFetches) << c.arguments.size();
        run->Kill();
    }
    const std::string log = Logged();
    EXPECT_NE(log.find("*********** RiRevadodora.exe run **********"), std::string::npos);
}

TEST_F(ProcessTest, KilledCopyLeavesNothingThatKeepsTheNextFromRunning) {
    {
        auto [killed, window] = Running();
        ASSERT_NE(window, 0u);
        killed->Kill();
    }
    const fs::path runtime = scratch_ / "runtime";
    EXPECT_TRUE(fs::exists(runtime / "TwDemoDownloader_Mutex.lock"));
    EXPECT_TRUE(fs::exists(runtime / "TwDemoDownloader_Mutex.socket"));
    auto [next, window] = Running();
    ASSERT_NE(window, 0u);
    HideByClick(window);
    SecondStartRaises(window);
}

TEST_F(ProcessTest, RuntimeFolderMissingOrNotTheUsersStillAllowsOneCopy) {
    // A folder that cannot be made (its parent is a file) and, where the test may give one
    // away, a folder of another user.
    fixtures::WriteFile(scratch_ / "file", "");
    std::vector<fs::path> runtimes{scratch_ / "file" / "runtime"};
    const fs::path foreign = scratch_ / "foreign";
    fixtures::MakePrivateFolder(foreign);
    if (::chown(foreign.c_str(), 65534, 65534) == 0) {
        runtimes.push_back(foreign);
    }
    for (const fs::path& runtime : runtimes) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        auto [first, window] = Running();
        ASSERT_NE(window, 0u) << runtime;
        HideByClick(window);
        SecondStartRaises(window);
        // The lock went into the temporary folder's private runtime folder.
        EXPECT_TRUE(fs::exists(scratch_ / "tmp" / "runtime" / "TwDemoDownloader_Mutex.lock"));
        EXPECT_TRUE(fs::is_empty(foreign));
        first->Kill();
    }
}

TEST_F(ProcessTest, KitThatCannotListenShowsItsMessageAndTheProgramEndsWithZero) {
    std::vector<std::unique_ptr<fixtures::PortHolder>> taken;
    for (uint16_t port = 9005; port <= 9015; ++port) {
        taken.push_back(
            std::make_unique<fixtures::PortHolder>(port, fixtures::PortHolder::Kind::Tcp));
        ASSERT_TRUE(taken.back()->bound()) << port;
    }
    auto run = Start();
    const std::optional<Window> message = desktop_->WaitForWindow(run->pid(), "^Tips$", 20s);
    ASSERT_TRUE(message) << Output();
    EXPECT_TRUE(run->running());
    // Its OK, as a player answers it: a click into the box, then Enter.
    ASSERT_TRUE(ClickAt(*message, {10, 10}));
    ASSERT_TRUE(desktop_->Press("Return"));
    EXPECT_EQ(run->Wait(20s), 0) << Output();
    EXPECT_NE(Logged().find("BT组件启动失败..."), std::string::npos);
}

TEST_F(ProcessTest, WithoutADisplayTheProgramSaysSoAndEnds) {
    const fixtures::ProgramRun::Environment environments[] = {
        {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
        {{"DISPLAY", ":4093"}, {"QT_QPA_PLATFORM", std::nullopt}},
    };
    for (const auto& environment : environments) {
        auto run = Start({}, environment);
        const std::optional<int> status = run->Wait(15s);
        ASSERT_TRUE(status) << "it did not end";
        EXPECT_EQ(*status, 1);
    }
    EXPECT_NE(Output().find("needs a desktop to show its window on"), std::string::npos)
        << Output();
}

}  // namespace
