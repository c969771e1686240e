// The main window in the test's process, offscreen, over the real session with the real kit,
// nginx and seeders (each test in a private network namespace): the order of its set-up, what
// its buttons, keys, menu and tray icon do, the exit question and how its run ends.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "DesktopServices.h"
#include "FaultHttpServer.h"
#include "PackageServer.h"
#include "PortHolder.h"
#include "RecordingWindow.h"
#include "ReleaseSigning.h"
#include "ScratchFolder.h"
#include "SessionHarness.h"
#include "UiTestSupport.h"
#include "UrlCatcher.h"
#include "UserFolders.h"
#include "config/SettingsStore.h"
#include "dialogs/CtwInformation.h"
#include "dialogs/CtwSettings.h"
#include "kit/KitTesting.h"
#include "main/MainWindowTemplate.h"
#include "main/QtTranslation.h"
#include "net/SelfUpdate.h"
#include "platform/UserPaths.h"
#include "session/SessionState.h"
#include "session/SignalEnd.h"
#include "skin/CProgressCtrlST.h"
#include "skin/CxSkinButton.h"
#include "skin/Fonts.h"
#include "stats/ReportSender.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::StartMode;
using Strings = std::vector<std::string>;

constexpr const char* kProductName = "TwWindowTest";
const std::string kChecking = "status 正在进行版本更新检查....";
// The 1.00 MB comes from InstallPacketSize in Product(), 1 << 20 = 1048576 bytes, and not from the
// served files, which are 2 MiB unless a test says otherwise. Changing the one means changing the
// other.
const std::string kReady =
    "status 预计下载包大小为1.00 MB，请选择足够的磁盘空间！下载时长视您的带宽而定！";

// Runs a RecordingWindow inside the test process. A test calls Serve first when it needs a server,
// because Product() reads the server's addresses at the moment it is called; then Make builds the
// window, ShowUntilReady shows it and waits for the session, and StartDownload begins the
// transfer. ShowUntilReady and StartDownload use ASSERT, which only leaves the helper itself, so
// the tests wrap them in ASSERT_NO_FATAL_FAILURE to stop as well.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The environment is set before the test makes its window, so that what the window and the
        // session look up there is the scratch folder and not the user's own. A test that wants a
        // session bus replaces the address after this and before Make.
        fixtures::UseScratchUserFolders(scratch_.path(), {"save"});
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        // No session bus unless a test brings its own: the machine's desktop is not the test's.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        platform::SetProductName(kProductName);
        uitest::EnsureApplication();
        skin::InstallFontSubstitutions();
    }

    void TearDown() override {
        // A test that stops before Make has no window to ask. The window goes before EndOfRun and
        // before the server, which is a member and outlives TearDown, so the server still answers
        // while the window is taken down.
        if (window_) {
            EXPECT_EQ(window_->offThread(), std::nullopt) << "a session call off the UI thread";
        }
        window_.reset();
        session::EndOfRun();
    }

    void Serve(std::vector<std::string> names, uint64_t size = 2u << 20,
               const std::string& throttle = {}) {
        fixtures::PackageServer::Options options;
        options.product = kProductName;
        for (auto& name : names) {
            options.files.push_back({std::move(name), size});
        }
        // Both sources have to be slowed, the seeders to 256 << 10 = 262144 bytes a second and
        // nginx to the given rate, or the quicker one could finish the file before a test sees it
        // half done. With "512k" the two give about 768 KiB a second, so 6 MiB last about 8
        // seconds.
        if (!throttle.empty()) {
            options.seederUploadLimit = 256 << 10;
            options.nginxExtra = "limit_rate " + throttle + ";";
        }
        server_ = std::make_unique<fixtures::PackageServer>(std::move(options));
        ASSERT_EQ(server_->error(), "");
        stats::SetStatisticsUrl(server_->statisticsUrl());
    }

    ProductConfig Product() const {
        ProductConfig product;
        product.ProductName = kProductName;
        product.ProductRegistryKey = QStringLiteral("Software\\Tarrowen\\TwWindowTest");
        product.singleApplicationMutex = QStringLiteral("TwWindowTest_Mutex");
        product.InstallPacketSize = 1 << 20;
        product.ProductTitle = QStringLiteral("Window Test");
        product.holeServerAddress = "127.0.0.1";
        product.updatePublicKey = fixtures::TestPublicKey();
        product.websiteUrl = "http://127.0.0.1:9/site/";
        product.feedbackUrl = "http://127.0.0.1:9/indexPage.do";
        // Nothing answers there unless a server was started.
        product.configureFileDownloadUrl = QStringLiteral("http://127.0.0.1:9/config/none.ini");
        if (server_) {
            product.statisticsUrl = server_->statisticsUrl();
            product.configureFileDownloadUrl = QString::fromStdString(server_->infoUrl());
        }
        return product;
    }

    RecordingWindow& Make(StartMode mode, ProductConfig product) {
        // Short periods keep the tests quick: the session polls each 100 ms, so ten polls take
        // about a second, and the exit is bounded at 5 seconds, well within the 20 seconds the
        // exit tests wait.
        session::SessionOptions options;
        options.fetchPolicy = {2, 100ms, 10, {}};
        options.pollPeriod = 100ms;
        options.exitBound = 5s;
        options.versionCheck = update_check_thread;
        session::StartUp startUp{std::move(product), {mode, {}}};
        // A second Make builds the new window first and then destroys the old one, so a reference
        // from an earlier Make must not be used after it.
        window_ = std::make_unique<RecordingWindow>(startUp, options);
        return *window_;
    }
    RecordingWindow& Make(StartMode mode = StartMode::Normal) { return Make(mode, Product()); }

    // Shows the window (its set-up) and waits until the start button is enabled.
    void ShowUntilReady(RecordingWindow& window) {
        window.show();
        // An ended window also stops the wait, so a session that fails during set-up is reported
        // at once and not after the full 60 seconds; the second check then tells the two endings
        // apart.
        ASSERT_TRUE(RunUntil([&] { return window.Has("start on") || window.ended(); }))
            << "the session did not become ready";
        ASSERT_TRUE(window.Has("start on"));
    }

    // The folder chosen and the start clicked; waits until the bar shows a part done.
    void StartDownload(RecordingWindow& window) {
        // ChooseFolder in RecordingWindow returns folderChoice without a dialog, so it has to be
        // set before the click.
        window.folderChoice = QString::fromStdString((scratch_ / "save").string());
        Button(window, app::IDC_CHOOSE_FOLDER)->click();
        Button(window, app::IDC_START)->click();
        ASSERT_TRUE(RunUntil([&] {
            // Both ends are left out: 0 may mean that nothing has come yet, and 100 that the file
            // is already complete. A transfer that jumps from 0 to 100 between two looks never
            // satisfies this, hence the throttled servers in the tests that call it.
            const int done = Bar(window)->GetPos();
            return done > 0 && done < 100;
        })) << "no progress was shown";
    }

    static skin::CxSkinButton* Button(RecordingWindow& window, int id) {
        return window.Item<skin::CxSkinButton>(id);
    }
    static skin::CProgressCtrlST* Bar(RecordingWindow& window) {
        return window.Item<skin::CProgressCtrlST>(app::IDC_PROGRESS);
    }
    static QString Status(RecordingWindow& window) {
        return window.GetDlgItemText(app::IDC_STATUS);
    }
    static void Choose(RecordingWindow& window, int command) {
        // Matches by the number stored in the item's data, so it needs no position or text.
        // QAction::trigger does nothing for a disabled item, and a command that is not in the menu
        // is passed over without a failure.
        for (QAction* item : window.popupMenu()->actions()) {
            if (item->data().toInt() == command) {
                item->trigger();
            }
        }
    }

    // How many of the calls from number `from` on begin with `prefix`.
    static size_t CallsSince(const RecordingWindow& window, size_t from,
                             const std::string& prefix) {
        // The start is held to the list's length, because an iterator past the end would be
        // undefined: with 5 calls and from = 8 the range is empty and the count 0. Callers take
        // calls().size() as the start and later count only what was added since.
        const std::vector<std::string>& calls = window.calls();
        return std::count_if(calls.begin() + std::min(from, calls.size()), calls.end(),
                             [&](const std::string& call) { return call.starts_with(prefix); });
    }

    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the clock, so one that holds already returns true without
        // running an event, and it is tested once more after the last wait. qWait handles events,
        // which the window needs to receive the session's calls on this thread; a plain sleep
        // would stop them. A time-out gives false and fails nothing by itself, so callers check
        // the result.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }

    // Members are destroyed in reverse, so the scratch folder outlives the server and the window
    // that use files in it.
    fixtures::ScratchFolder scratch_;
    std::unique_ptr<fixtures::PackageServer> server_;
    std::unique_ptr<RecordingWindow> window_;
};

TEST_F(WindowTest, NormalStartBuildsTheWindowThenFollowsTheSessionsOrder) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    const std::string home = (scratch_ / "home").string() + "/";
    EXPECT_TRUE(
        InOrder(window.calls(), {"progress 0 0%", "save " + home, "start off", "folder off",
                                 kChecking, "tray", "token", kReady, "start on", "folder on"}));
    // The window was whole before the session put it into the tray.
    ASSERT_TRUE(window.lookAtTray);
    EXPECT_EQ(window.lookAtTray->title, QStringLiteral("Window Testdownloader"));
    EXPECT_TRUE(window.lookAtTray->shaped);
    EXPECT_TRUE(window.lookAtTray->banner);
    EXPECT_TRUE(window.lookAtTray->icon);
    EXPECT_TRUE(window.lookAtTray->bar);
    EXPECT_EQ(window.size(), QSize(526, 410));
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));  // the outline's corner is cut
    // Half of 526 by 410 is (263, 205), the middle of the window, so the mask has to cut the
    // corner without being empty or inverted.
    EXPECT_TRUE(window.mask().contains(QPoint(263, 205)));
    EXPECT_TRUE(window.GetDlgItem(app::IDC_TEXT_BUTTON)->isHidden());
    EXPECT_TRUE(window.GetDlgItem(app::IDC_TEXT_AREA)->isHidden());
    // With a range of 0 to 100 the bar's position is the percentage itself, which other tests rely
    // on when they compare GetPos with a name or a tip.
    EXPECT_EQ(Bar(window)->GetLower(), 0);
    EXPECT_EQ(Bar(window)->GetUpper(), 100);

    // Labels: bold Song style in white; the folder and the status line in "Arial", one line.
    auto* pathLabel = window.Item<QLabel>(app::IDC_PATH_LABEL);
    EXPECT_EQ(pathLabel->text(), QString::fromUtf8("保存路径:"));
    EXPECT_EQ(window.GetDlgItemText(app::IDC_PROGRESS_LABEL), QString::fromUtf8("下载进度:"));
    EXPECT_EQ(pathLabel->font().weight(), QFont::Bold);
    EXPECT_EQ(pathLabel->font().family(), QString::fromUtf8("宋体"));
    EXPECT_EQ(pathLabel->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    auto* folder = window.Item<QLabel>(app::IDC_SAVE_PATH);
    auto* status = window.Item<QLabel>(app::IDC_STATUS);
    EXPECT_EQ(folder->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    for (QLabel* line : {folder, status, pathLabel}) {
        EXPECT_FALSE(line->autoFillBackground()) << line->text().toStdString();
    }
    EXPECT_FALSE(status->wordWrap());
    EXPECT_EQ(status->font().family(), QStringLiteral("Arial"));
    EXPECT_LE(QFontMetrics(status->font()).height(), 14);

    // The tray icon, its tip and menu 156.
    ASSERT_NE(window.trayIcon(), nullptr);
    EXPECT_TRUE(window.trayIcon()->isVisible());
    EXPECT_EQ(window.trayIcon()->toolTip(), QStringLiteral("Window Test DownLoader"));
    const QList<QAction*> items = window.popupMenu()->actions();
    // The separator is an action too, hence six entries for five commands. The size is asserted
    // because the loop below indexes the list, and the pause item must stay at index 3, where
    // PauseItemFollowsTheDownloadAndPausesIt also takes it from.
    ASSERT_EQ(items.size(), 6);
    const std::pair<const char*, int> expected[] = {{"设置", app::ID_SETTINGS},
                                                    {"下载信息", app::ID_INFORMATION},
                                                    {"反馈建议", app::ID_FEEDBACK},
                                                    {"暂停下载", app::ID_PAUSE},
                                                    {"", 0},
                                                    {"退出", app::ID_EXIT}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(items[k]->isSeparator(), k == 4);
        EXPECT_EQ(items[k]->text(), QString::fromUtf8(expected[k].first));
        EXPECT_EQ(items[k]->data().toInt(), expected[k].second);
    }
    EXPECT_FALSE(items[3]->isEnabled()) << "nothing to pause before a download";

    // The window published itself, reported its set-up and started the kit.
    DownloadSettings settings;
    const SettingsStore store(Product().ProductRegistryKey, settings, {[](int) {}, [](int) {}});
    EXPECT_EQ(store.ReadMainWindow(), window.WindowToken());
    EXPECT_TRUE(kit::testing::Session().running);
    ASSERT_TRUE(RunUntil([&] { return !server_->reportedResults().empty(); }, 10s));
    EXPECT_EQ(server_->reportedResults().front(), 7);
    // The version check and the session, each with the file's signature.
    EXPECT_EQ(server_->requests("/config/").size(), 4u);
}

TEST_F(WindowTest, UpdateFailedStartLoadsTheSessionBeforeTheTrayAndSkipsTheCheck) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make(StartMode::UpdateFailed);
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    // In this mode the tray and the token follow the enabled buttons, so ShowUntilReady can return
    // before they are recorded; the order is checked only once the token, the last of them, is
    // there.
    ASSERT_TRUE(RunUntil([&] { return window.Has("token"); }));
    EXPECT_TRUE(InOrder(window.calls(), {"progress 0 0%", "start off", "folder off", kReady,
                                         "start on", "folder on", "tray", "token"}));
    EXPECT_FALSE(window.Has(kChecking));
    EXPECT_EQ(server_->requests("/config/").size(), 2u);  // the session's, and its signature
    EXPECT_TRUE(kit::testing::Session().running);
}

// The menu's pause item, as the menu shows it each time it opens.
TEST_F(WindowTest, PauseItemFollowsTheDownloadAndPausesIt) {
    Serve({"data1.pak"}, 6u << 20, "512k");
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    QMenu* menu = window.popupMenu();
    QAction* pause = menu->actions()[3];
    // popup() returns at once, unlike exec(), and Settle lets what runs on opening bring the item
    // up to date; text and state are copied before the menu is hidden. Reading the action without
    // opening the menu could give what an earlier opening left.
    const auto shown = [&] {
        menu->popup(QPoint(10, 10));
        uitest::Settle();
        const std::pair<QString, bool> item{pause->text(), pause->isEnabled()};
        menu->hide();
        return item;
    };
    EXPECT_EQ(shown(), std::make_pair(QString::fromUtf8("暂停下载"), false));
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    EXPECT_EQ(shown(), std::make_pair(QString::fromUtf8("暂停下载"), true));

    Choose(window, app::ID_PAUSE);
    ASSERT_TRUE(RunUntil([&] { return Status(window) == QString::fromUtf8("暂停"); }, 5s));
    EXPECT_EQ(shown(), std::make_pair(QString::fromUtf8("继续下载"), true));
    // Held over ten polls: served at 512 KiB/s and seeded at 256 KiB/s, a running download of
    // the 6 MiB file would move the bar about a percent at every poll.
    const int position = Bar(window)->GetPos();
    // Counting starts only now, after the status line has confirmed the pause, so progress calls
    // from before it do not matter. Ten paused polls of 100 ms each take about a second; a
    // "progress " line among them would mean that the download still moved.
    const size_t pausedAt = window.calls().size();
    constexpr size_t kHeldPolls = 10;
    ASSERT_TRUE(
        RunUntil([&] { return CallsSince(window, pausedAt, "status 暂停") >= kHeldPolls; }, 10s));
    EXPECT_EQ(CallsSince(window, pausedAt, "progress "), 0u);
    EXPECT_EQ(Status(window), QString::fromUtf8("暂停"));
    EXPECT_EQ(Bar(window)->GetPos(), position);

    Choose(window, app::ID_PAUSE);
    ASSERT_TRUE(RunUntil([&] { return Status(window).startsWith(QString::fromUtf8("速度")); }, 5s));
    EXPECT_EQ(shown(), std::make_pair(QString::fromUtf8("暂停下载"), true));
    ASSERT_TRUE(RunUntil([&] { return window.Has("result"); }, 60s));
    EXPECT_EQ(shown(), std::make_pair(QString::fromUtf8("暂停下载"), false));
}

// The download completes while the exit question is open: the question closes, as if answered
// no, before the result dialog opens; the window stays.
TEST_F(WindowTest, CompletionClosesTheOpenExitQuestionBeforeTheResult) {
    Serve({"data1.pak"}, 2u << 20, "512k");
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    bool asked = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // asked keeps its value once true, because the box is gone again by the time the test
            // checks it. The timer is started before the exit is chosen, so that it is already
            // ticking when the question appears.
            asked = asked || (box != nullptr && box->isVisible() &&
                              box->text().startsWith(QString::fromUtf8("下载尚未完成")));
        }
    });
    look.start(20);
    Choose(window, app::ID_EXIT);
    ASSERT_TRUE(RunUntil([&] { return window.Has("result"); }, 60s));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(window.Has("result over a message box"));
    uitest::Settle();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window.Has("hide"));
    EXPECT_FALSE(window.ended());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowTest, EnterEscAndTheCloseBoxNeverEndTheWindow) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    Button(window, app::IDC_START)->setFocus();
    // With the focus on the start button Enter could press it. A pressed start would ask about the
    // home folder, as no other was chosen, and leave a "confirm" line, whose absence is checked
    // below.
    QTest::keyClick(Button(window, app::IDC_START), Qt::Key_Enter);
    // What a key does happens while it is handled or in the events that posts.
    uitest::Settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.ended());
    EXPECT_FALSE(window.Has("confirm " + (scratch_ / "home").string() + "/"));
    // The close box (Alt+F4) puts the window into the tray.
    window.close();
    uitest::Settle();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.ended());
    EXPECT_TRUE(window.trayIcon()->isVisible());
}

TEST_F(WindowTest, WithoutATrayHostTheWindowStaysReachable) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    // Set before the window is shown: WatchTrayHost reads the flag when it is called and calls
    // back only at that moment, while TrayAvailable reads it each time.
    window.trayHost = false;
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    Button(window, app::IDC_CLOSE)->click();
    window.close();
    uitest::Settle();
    EXPECT_TRUE(window.isVisible());
    Button(window, app::IDC_MINIMISE)->click();
    uitest::Settle();
    EXPECT_TRUE(window.isVisible() || window.isMinimized());
    EXPECT_FALSE(window.ended());
}

TEST_F(WindowTest, HiddenWindowKeepsDownloadingAndTheTrayBringsItBackIntact) {
    Serve({"data1.pak"}, 6u << 20, "512k");
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    Button(window, app::IDC_CLOSE)->click();
    ASSERT_FALSE(window.isVisible());
    const size_t callsWhenHidden = window.calls().size();
    // The poll goes on while the window is in the tray.
    ASSERT_TRUE(RunUntil([&] { return window.calls().size() > callsWhenHidden + 2; }, 10s));
    // A notification for another icon is not ours.
    EXPECT_EQ(window.OnTrayNotify(148, CDemo_TwDownloadDlg::TrayEvent::LeftDoubleClick), 1);
    uitest::Settle();
    EXPECT_FALSE(window.isVisible());

    // The test runs no events between these reads and the checks after the window is back, so the
    // poll cannot move the bar or the text meanwhile, and both must match exactly.
    const int done = Bar(window)->GetPos();
    const QString status = Status(window);
    EXPECT_TRUE(status.startsWith(QString::fromUtf8("速度："))) << status.toStdString();
    EXPECT_EQ(window.OnTrayNotify(CDemo_TwDownloadDlg::kTrayIconId,
                                  CDemo_TwDownloadDlg::TrayEvent::LeftDoubleClick),
              0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Bar(window)->GetPos(), done);
    EXPECT_EQ(Status(window), status);
    EXPECT_EQ(window.session().state(), session::SESSION_DOWNLOADING);
}

TEST_F(WindowTest, ExitDuringADownloadAsksAndNoLeavesEverythingAsItWas) {
    Serve({"data1.pak"}, 6u << 20, "512k");
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    // Kept to compare later: the same handle after a no shows that the downloader was neither
    // released nor made anew.
    const DLBT_HANDLE downloader = window.session().downloader();
    {
        uitest::MessageBoxAnswers no(skin::IDNO);
        Choose(window, app::ID_EXIT);
        ASSERT_TRUE(RunUntil([&] { return !no.asked().empty(); }, 5s));
        ASSERT_EQ(no.asked().size(), 1u);
        EXPECT_EQ(
            no.asked()[0].text,
            QString::fromUtf8("下载尚未完成，如果现在退出下次开启后将会继续上次下载，确定退出?"));
        EXPECT_EQ(no.asked()[0].caption, QString::fromUtf8("提示"));
        EXPECT_EQ(no.asked()[0].type & skin::MB_YESNO, skin::MB_YESNO);
        // The download goes on: the next polls show its progress.
        const size_t answered = window.calls().size();
        ASSERT_TRUE(RunUntil([&] { return CallsSince(window, answered, "progress ") >= 2; }, 5s));
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.trayIcon()->isVisible());
    EXPECT_FALSE(window.ended());
    EXPECT_FALSE(window.Has("hide"));
    EXPECT_EQ(window.session().downloader(), downloader);
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_DOWNLOADING);

    uitest::MessageBoxAnswers yes(skin::IDYES);
    Choose(window, app::ID_EXIT);
    ASSERT_TRUE(RunUntil([&] { return window.ended(); }, 20s));
    EXPECT_EQ(yes.asked().size(), 1u);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.trayIcon()->isVisible());
    EXPECT_TRUE(InOrder(window.calls(), {"hide", "close"}));
}

// A termination signal while the exit question is open: the question closes, and the exit runs
// as if it had been answered yes (the downloader released with its report, the window ended).
TEST_F(WindowTest, SignalWhileTheExitQuestionIsOpenEndsTheWindowAsYesWould) {
    Serve({"data1.pak"}, 6u << 20, "512k");
    RecordingWindow& window = Make();
    // The handler holds a reference to the window. As a local, signalEnd is gone when the test
    // body ends, before TearDown destroys the window. It has to exist before the signal is raised,
    // since SIGTERM without a handler ends the whole test process.
    const session::SignalEnd signalEnd([&window](int) { window.EndBySignal(); });
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    QTimer signal;
    QObject::connect(&signal, &QTimer::timeout, [&] {
        // This tick runs while the question is open. The timer stops before it raises, so the
        // signal comes just once and a later tick cannot send another.
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr) {
            signal.stop();
            ::raise(SIGTERM);
        }
    });
    signal.start(20);
    Choose(window, app::ID_EXIT);
    ASSERT_TRUE(RunUntil([&] { return window.ended(); }, 20s));
    EXPECT_FALSE(signal.isActive()) << "the question never opened";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(InOrder(window.calls(), {"hide", "close"}));
    EXPECT_EQ(window.session().downloader(), nullptr);
    // Waiting for four or more and then comparing the whole list also catches a fifth report that
    // has already arrived. The first, 7, is the set-up report that the normal start checks too.
    ASSERT_TRUE(RunUntil([&] { return server_->reportedResults().size() >= 4; }, 10s));
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 2}));
}

TEST_F(WindowTest, ExitAfterCompletionAsksNothing) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    window.folderChoice = QString::fromStdString((scratch_ / "save").string());
    Button(window, app::IDC_CHOOSE_FOLDER)->click();
    Button(window, app::IDC_START)->click();
    ASSERT_TRUE(RunUntil([&] { return window.Has("result"); }));
    EXPECT_EQ(Bar(window)->GetPos(), 100);
    EXPECT_EQ(Status(window), QString());
    EXPECT_EQ(fixtures::ReadFile(scratch_ / "save" / "data1.pak"),
              fixtures::ReadFile(server_->payload("data1.pak")));
    uitest::MessageBoxAnswers answers(skin::IDNO);
    Choose(window, app::ID_EXIT);
    ASSERT_TRUE(RunUntil([&] { return window.ended(); }, 20s));
    EXPECT_TRUE(answers.asked().empty());
}

TEST_F(WindowTest, TheRunOutlivesTheTrayAndEndsWithTheExit) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    std::vector<std::string> steps;
    // The player's steps, taken while the run goes on.
    QTimer player;
    player.setInterval(50);
    // DoModal does not return until the run ends, so the steps come from a timer inside its event
    // loop. Each step waits for the effect of the one before: restore only once the window is
    // hidden, exit only once it is visible again. The length of steps is the state, 0 to 3, and at
    // 3 no branch applies.
    QObject::connect(&player, &QTimer::timeout, [&] {
        if (!window.Has("start on")) {
            return;
        }
        if (steps.empty()) {
            steps.push_back("hide");
            Button(window, app::IDC_MINIMISE)->click();
        } else if (steps.size() == 1 && !window.isVisible()) {
            steps.push_back("restore");
            window.OnTrayNotify(CDemo_TwDownloadDlg::kTrayIconId,
                                CDemo_TwDownloadDlg::TrayEvent::LeftDoubleClick);
        } else if (steps.size() == 2 && window.isVisible()) {
            steps.push_back("exit");
            Choose(window, app::ID_EXIT);
        }
    });
    player.start();
    // Bounded even if the run never ends.
    QTimer::singleShot(30s, &window, [&] { window.EndDialog(skin::IDOK); });
    // The emergency stop ends the dialog with IDOK after 30 seconds, while a proper exit gives
    // IDCANCEL, so the two cannot be confused. With the window as its context the timer's callback
    // is dropped if the window is destroyed sooner.
    EXPECT_EQ(window.DoModal(), skin::IDCANCEL);
    EXPECT_EQ(steps, (Strings{"hide", "restore", "exit"}));
    EXPECT_TRUE(window.Has("close"));
}

TEST_F(WindowTest, MenuOpensTheSettingsAndTheInformationDialogsOverTheWindow) {
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    for (const int command : {app::ID_SETTINGS, app::ID_INFORMATION}) {
        // What ran modally, seen while it runs; then closed as its close box would.
        std::optional<std::pair<bool, QWidget*>> shown;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            // The first modal window is noted and then closed, which lets the menu command return.
            // The optional doubles as the flag that stops a later tick from noting another, and
            // type and parent are read before the close, while the dialog surely exists.
            if (QWidget* modal = QApplication::activeModalWidget(); modal && !shown) {
                const bool expected = command == app::ID_SETTINGS
                                          ? dynamic_cast<CtwSettings*>(modal) != nullptr
                                          : dynamic_cast<CtwInformation*>(modal) != nullptr;
                shown.emplace(expected, modal->parentWidget());
                modal->close();
            }
        });
        look.start();
        Choose(window, command);
        ASSERT_TRUE(RunUntil([&] { return shown.has_value(); }, 5s)) << command;
        EXPECT_TRUE(shown->first) << command;
        EXPECT_EQ(shown->second, &window);
        uitest::Settle();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.ended());
}

TEST_F(WindowTest, WebSiteAndFeedbackGoToTheDesktopsOpenerAndNothingElseDoes) {
    // The catcher is in place before the first click and takes file and ftp too, so an address
    // that should not be opened would be counted here and not reach the desktop.
    UrlCatcher catcher;
    RecordingWindow& window = Make();
    Button(window, app::IDC_WEBSITE)->click();
    Choose(window, app::ID_FEEDBACK);
    ASSERT_TRUE(RunUntil([&] { return catcher.opened.size() == 2; }, 5s));
    EXPECT_EQ(catcher.opened, (QStringList{QStringLiteral("http://127.0.0.1:9/site/"),
                                           QStringLiteral("http://127.0.0.1:9/indexPage.do")}));

    ProductConfig product = Product();
    // Of the schemes tried here only http gets through; file and ftp are held back before they
    // reach QDesktopServices, so the count stays at 2.
    product.websiteUrl = "file:///bin/sh";
    product.feedbackUrl = "ftp://127.0.0.1/indexPage.do";
    RecordingWindow& other = Make(StartMode::Normal, product);
    Button(other, app::IDC_WEBSITE)->click();
    Choose(other, app::ID_FEEDBACK);
    // The addresses went to the opener within the clicks above; these two never come.
    uitest::Settle();
    EXPECT_EQ(catcher.opened.size(), 2);
}

TEST_F(WindowTest, KitThatCannotStartShowsItsMessageAndEndsTheWindow) {
    Serve({"data1.pak"});
    // Every port the kit may listen on is taken.
    std::vector<std::unique_ptr<fixtures::PortHolder>> taken;
    // Both ends are included, so eleven ports are held, for as long as the vector lives. One free
    // port could let the kit start, and then no message would come.
    for (uint16_t port = 9005; port <= 9015; ++port) {
        taken.push_back(
            std::make_unique<fixtures::PortHolder>(port, fixtures::PortHolder::Kind::Tcp));
        ASSERT_TRUE(taken.back()->bound()) << port;
    }
    uitest::MessageBoxAnswers answers;
    RecordingWindow& window = Make();
    window.show();
    ASSERT_TRUE(RunUntil([&] { return window.ended(); }, 10s));
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].text,
              QString::fromUtf8("BT file initialization failed！\n\r Please confirm whether "
                                "port[9005 to 9015]is in use！"));
    EXPECT_EQ(answers.asked()[0].caption, QStringLiteral("Tips"));
}

TEST_F(WindowTest, WindowAnswersWhileTheInformationFileIsSlowInComing) {
    fixtures::FaultHttpServer slow("FileCount=1;\r\n");
    fixtures::FaultHttpServer::Reply stalled;
    // The server takes the request but sends no byte and holds the connection, so the fetch can
    // end only by its own time-out.
    stalled.stopAfter = 0;
    stalled.stall = true;
    slow.SetReplies({stalled});
    ProductConfig product = Product();
    product.configureFileDownloadUrl = QString::fromStdString(slow.url("/config/info.ini"));
    // These options replace the ones Make would set, with a smaller fetch policy, so that the
    // time-out comes soon. The UpdateFailed mode leaves out the version check, so the first
    // request is the session's own.
    session::SessionOptions options;
    options.fetchPolicy = {1, 100ms, 2, {}};
    session::StartUp startUp{product, {StartMode::UpdateFailed, {}}};
    window_ = std::make_unique<RecordingWindow>(startUp, options);
    RecordingWindow& window = *window_;
    uitest::MessageBoxAnswers answers;
    window.show();
    ASSERT_TRUE(RunUntil([&] { return !slow.requests().empty(); }, 5s));
    const auto asked = slow.requests()[0].arrived;
    // While the fetch waits for its time-out, the window goes on: a click is answered at once,
    // and the timer keeps its pace until the fetch gives up and the session's message comes.
    std::chrono::milliseconds longestGap{0};
    // The moment the timer first sees the session's message. Set once and never moved, it ends the
    // measuring, so the time spent closing the message and the window does not count as a gap.
    std::optional<std::chrono::steady_clock::time_point> gaveUp;
    auto last = std::chrono::steady_clock::now();
    QTimer beat;
    beat.setInterval(20);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (gaveUp || !answers.asked().empty()) {
            gaveUp = gaveUp.value_or(now);
            return;
        }
        // The gap between two ticks shows how long the UI thread was busy: ticks at 0, 20 and 45
        // ms give gaps of 20 and 25 and a longest of 25. A fetch that blocked the thread for its
        // whole time-out would show as one gap of a second or more and break the limit of 250 ms.
        longestGap =
            std::max(longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
        last = now;
    });
    beat.start();
    // Nothing to start or choose before the information file is in.
    EXPECT_FALSE(Button(window, app::IDC_START)->isEnabled());
    EXPECT_FALSE(Button(window, app::IDC_CHOOSE_FOLDER)->isEnabled());
    UrlCatcher catcher;
    Button(window, app::IDC_WEBSITE)->click();
    EXPECT_EQ(catcher.opened.size(), 1);
    EXPECT_TRUE(answers.asked().empty());
    // Then the fetch gives up and the session's message ends the window.
    ASSERT_TRUE(RunUntil([&] { return window.ended() && gaveUp.has_value(); }, 15s));
    EXPECT_GE(*gaveUp - asked, std::chrono::seconds(options.fetchPolicy.timeout_seconds));
    EXPECT_LT(longestGap, 250ms);
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].caption, QStringLiteral("warning"));
}

TEST_F(WindowTest, MissingInformationFileShowsItsMessageAndEndsTheWindow) {
    uitest::MessageBoxAnswers answers;
    RecordingWindow& window = Make(StartMode::UpdateFailed);
    window.show();
    ASSERT_TRUE(RunUntil([&] { return window.ended(); }, 10s));
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].text, QString::fromUtf8(" 从服务器获取下载信息失败，程序退出！"));
    EXPECT_EQ(answers.asked()[0].caption, QStringLiteral("warning"));
}

QString AccessibleName(QWidget* control) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("(none)");
}

// Runs `open`, which shows a modal window; `look` sees it once it is up and closes it.
template <typename Modal>
void LookAtModal(const std::function<void()>& open, const std::function<void(Modal*)>& look) {
    // The call of open is expected to block in the modal window's event loop until look has closed
    // it, so the polling starts first. A modal window of another type is ignored and polling goes
    // on. seen is set before look runs, since closing can let the timer tick again; if look leaves
    // the window open, open does not return.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
            modal != nullptr && !seen) {
            seen = true;
            look(modal);
        }
    });
    poll.start();
    open();
    EXPECT_TRUE(seen);
}

TEST_F(WindowTest, EveryControlHasANameForScreenReaders) {
    Serve({"data1.pak"}, 6u << 20, "512k");
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    for (const app::ControlName& control : app::kButtonNames) {
        EXPECT_EQ(AccessibleName(window.GetDlgItem(control.id)), QString::fromUtf8(control.name))
            << control.id;
    }
    EXPECT_EQ(AccessibleName(window.GetDlgItem(app::IDC_BANNER)), QStringLiteral("Window Test"));
    EXPECT_EQ(AccessibleName(window.GetDlgItem(app::IDC_PATH_LABEL)),
              QString::fromUtf8("保存路径:"));
    // The bar says its percentage as it goes, and is labelled by "下载进度:".
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Bar(window));
    // arg replaces %1 and leaves the last % as it is, so a bar at 37 is expected to be named 37%.
    // Both sides read the same bar with no events between them.
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("%1%").arg(Bar(window)->GetPos()));
    const auto labels = bar->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), QString::fromUtf8("下载进度:"));
}

TEST_F(WindowTest, QtsOwnTextsAreChineseWhateverTheLocale) {
    // English is made the default on purpose, so that the Chinese texts cannot come from the
    // locale. The translation object is kept to the end of the test, because dropping it could
    // take the texts away; the last line restores the system's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto translation = app::InstallQtTranslation();
    ASSERT_NE(translation, nullptr);
    RecordingWindow& window = Make();
    window.show();
    const auto buttonsOf = [](QMessageBox* box) {
        QStringList texts;
        for (QAbstractButton* button : box->buttons()) {
            texts << button->text();
        }
        return texts;
    };
    QStringList shown;
    LookAtModal<QMessageBox>(
        [&] { window.ShowMessage(QStringLiteral("m"), QStringLiteral("Tips")); },
        [&](QMessageBox* box) {
            shown = buttonsOf(box);
            // The last button is the only one here. In the question below it is the no button,
            // whose click has to give false.
            box->buttons().back()->click();
        });
    EXPECT_EQ(shown, QStringList{QStringLiteral("确定")});
    bool answer = true;
    LookAtModal<QMessageBox>(
        [&] { answer = window.AskYesNo(QStringLiteral("q"), QStringLiteral("提示")); },
        [&](QMessageBox* box) {
            shown = buttonsOf(box);
            box->buttons().back()->click();
        });
    EXPECT_EQ(shown, (QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));
    EXPECT_FALSE(answer);

    // The folder chooser is Qt's own, in Chinese; its title is the program's own English.
    QStringList labels;
    QString title;
    // A value that is neither a folder nor empty, so the nullopt expected below shows that the
    // rejected chooser returned it.
    std::optional<QString> chosen = QStringLiteral("not asked");
    LookAtModal<QFileDialog>(
        [&] {
            // The qualified name calls the real chooser; the override in RecordingWindow would
            // only return folderChoice and open nothing.
            chosen = window.CDemo_TwDownloadDlg::ChooseFolder(
                QStringLiteral("Please choose the directory: "));
        },
        [&](QFileDialog* chooser) {
            title = chooser->windowTitle();
            for (QLabel* label : chooser->findChildren<QLabel*>()) {
                labels << label->text();
            }
            for (QPushButton* button : chooser->findChildren<QPushButton*>()) {
                labels << button->text();
            }
            chooser->reject();
        });
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(title, QStringLiteral("Please choose the directory: "));
    for (const char* text : {"查找范围：", "目录：", "选择(&C)", "取消"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text)))
            << text << " among " << labels.join(QLatin1Char('|')).toStdString();
    }
    QLocale::setDefault(QLocale::system());
}

// A session bus of the test's own for the window made next, with the desktop's notification
// server on it (which also hears the task bar's progress).
struct DesktopBus {
    // Has to be built after SetUp, whose address leads nowhere, and before Make. The members are
    // ready when this body runs, so the bus has its address. bus is declared first because
    // notifications is built on it and has to be destroyed before it.
    DesktopBus() { ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1); }
    bool running() const { return bus.running() && notifications.running(); }

    fixtures::PrivateBus bus;
    fixtures::FakeDesktopService notifications{bus,
                                               fixtures::FakeDesktopService::Role::Notifications};
};

TEST_F(WindowTest, TaskBarAndTrayTipFollowTheDownloadAndTheDesktopHearsOfTheCompletePackage) {
    const DesktopBus desktopBus;
    ASSERT_TRUE(desktopBus.running());
    const fixtures::FakeDesktopService& desktop = desktopBus.notifications;
    Serve({"data1.pak"}, 4u << 20, "1m");
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    const QString tip = QStringLiteral("Window Test DownLoader");
    EXPECT_EQ(window.trayIcon()->toolTip(), tip);
    ASSERT_NO_FATAL_FAILURE(StartDownload(window));
    // Half way: the tip and the task bar's bar say how far.
    const int done = Bar(window)->GetPos();
    // At 37 percent the tip reads "Window Test DownLoader 37%"; it is set along with the bar, so
    // no wait is needed.
    EXPECT_EQ(window.trayIcon()->toolTip(), tip + QStringLiteral(" %1%").arg(done));
    const std::string uri = "Update application://tw-download.desktop ";
    ASSERT_TRUE(RunUntil(
        [&] {
            // A visible update above zero is enough, as the exact value depends on how fast the
            // file comes. Lines at 0.00 are passed over, since they do not show that the bar
            // moved.
            for (const std::string& line : desktop.Lines("Update")) {
                if (line.find("visible=true") != std::string::npos &&
                    line.find("progress=0.00") == std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        5s))
        << "no progress in the task bar";
    ASSERT_TRUE(RunUntil([&] { return window.Has("result"); }));
    // Complete: told before the result dialog opens; the bar goes and the tip is the plain one.
    ASSERT_TRUE(RunUntil([&] { return !desktop.Lines("Notify").empty(); }, 5s));
    // Comparing the whole list also shows that there was just one notification by then. replaces=0
    // means that it takes no earlier one's place.
    EXPECT_EQ(desktop.Lines("Notify"),
              (Strings{"Notify app=Window Test replaces=0 icon=tw-download summary=Window Test "
                       "body=文件已下载完毕,请进行游戏安装... category=transfer.complete "
                       "desktop-entry=tw-download image=64x64"}));
    ASSERT_TRUE(RunUntil(
        [&] {
            const Strings updates = desktop.Lines("Update");
            return !updates.empty() && updates.back() == uri + "progress=1.00 visible=false";
        },
        5s))
        << desktop.Lines("Update").back();
    EXPECT_EQ(window.trayIcon()->toolTip(), tip);
    // Every change once, shown only while the file downloaded.
    const Strings updates = desktop.Lines("Update");
    // adjacent_find stops at two equal neighbours, so 0.42 visible=true sent twice in a row would
    // be caught, while the same line may come back later after a different one.
    EXPECT_EQ(std::adjacent_find(updates.begin(), updates.end()), updates.end());
}

TEST_F(WindowTest, APausedDownloadKeepsItsBarInTheTaskBarAndSaysSoInTheTrayTip) {
    const DesktopBus desktopBus;
    ASSERT_TRUE(desktopBus.running());
    const fixtures::FakeDesktopService& desktop = desktopBus.notifications;
    Serve({"data1.pak"});
    RecordingWindow& window = Make();
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    // As the session tells it: a file at 42 % paused by the player, then idle.
    window.ShowProgress(42, QStringLiteral("42%"));
    // The two calls are made by hand to have an exact value with no transfer running: position 42
    // of 100 becomes progress=0.42.
    window.DownloadActivityChanged(session::DownloadActivity::Paused);
    EXPECT_EQ(window.trayIcon()->toolTip(), QString::fromUtf8("Window Test DownLoader 42% 暂停"));
    const std::string uri = "Update application://tw-download.desktop ";
    // The list must hold this single line, so neither the set-up nor ShowProgress before the
    // change of activity may have sent one of its own.
    EXPECT_TRUE(RunUntil(
        [&] { return desktop.Lines("Update") == Strings{uri + "progress=0.42 visible=true"}; },
        5s));
    window.DownloadActivityChanged(session::DownloadActivity::Idle);
    EXPECT_EQ(window.trayIcon()->toolTip(), QStringLiteral("Window Test DownLoader"));
    EXPECT_TRUE(RunUntil(
        [&] { return desktop.Lines("Update").back() == uri + "progress=0.42 visible=false"; }, 5s));
}

TEST_F(WindowTest, AFailedFileIsToldToTheDesktopWithTheProductsTitleAndIcon) {
    const DesktopBus desktopBus;
    ASSERT_TRUE(desktopBus.running());
    const fixtures::FakeDesktopService& desktop = desktopBus.notifications;
    Serve({"data1.pak"});
    // The torrent's archive is gone: the file fails before its transfer begins.
    fs::remove(server_->archive("data1.pak"));
    RecordingWindow& window = Make();
    // The window still becomes ready, since the information file is served as usual and the
    // archive is wanted only once the download starts.
    ASSERT_NO_FATAL_FAILURE(ShowUntilReady(window));
    window.folderChoice = QString::fromStdString((scratch_ / "save").string());
    Button(window, app::IDC_CHOOSE_FOLDER)->click();
    Button(window, app::IDC_START)->click();
    // This "ended" is the recorded end of the session; window.ended() would ask about the window
    // itself.
    ASSERT_TRUE(RunUntil([&] { return window.Has("ended"); }, 30s));
    EXPECT_EQ(Status(window), QString::fromUtf8("失败..."));
    ASSERT_TRUE(RunUntil([&] { return !desktop.Lines("Notify").empty(); }, 5s));
    EXPECT_EQ(desktop.Lines("Notify"),
              (Strings{"Notify app=Window Test replaces=0 icon=tw-download summary=Window Test "
                       "body=下载失败 category=transfer.error desktop-entry=tw-download "
                       "image=64x64"}));
}

}  // namespace
