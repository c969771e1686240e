// Whole sessions that download: one and three files, a kit failure, lack of space, a resumed
// second run, a pause, completion under the exit question, completion with power-off, idle sleep
// held off, and closing in the middle of a fetch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "FaultHttpServer.h"
#include "NginxServer.h"
#include "PrivateBus.h"
#include "ReleaseSigning.h"
#include "SessionHarness.h"
#include "SmallVolume.h"
#include "TestTorrent.h"
#include "ZipWriter.h"
#include "platform/PowerOff.h"
#include "session/SessionState.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::SessionOutcome;
using Strings = std::vector<std::string>;

const std::string kCompleted = "status 完成...";
const std::string kDone = "下载成功";

TEST_F(SessionTest, OneFileDownloadsAndTheResultIsShownOnce) {
    Serve(Files({"game.pak"}, 4u << 20));
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    ExpectDownloaded("game.pak", SaveFolder());

    const session::FileTable& files = session_->files();
    EXPECT_EQ(files.list.file_count, 1u);
    EXPECT_EQ(files.result_codes[0], session::FILE_RESULT_FINISHED);
    EXPECT_EQ(files.finished_count, 1);
    EXPECT_EQ(files.target_paths[0], SaveFolder() / "game.pak");
    EXPECT_EQ(view_.ShownWords(), Strings{kDone});
    EXPECT_EQ(view_.Starting("result").size(), 1u);
    EXPECT_EQ(view_.shownResult->productTitle, QStringLiteral("Session Test"));
    EXPECT_EQ(view_.shownResult->rows[0].targetPath, files.target_paths[0]);
    EXPECT_EQ(view_.shownResult->dealtWith, 1u);
    EXPECT_TRUE(InOrder(
        view_.texts(),
        {"progress 0 0%", "status 正在进行版本更新检查....", "tray",
         "status 预计下载包大小为1.00 MB，请选择足够的磁盘空间！下载时长视您的带宽而定！",
         "start on", "folder on", "confirm " + SaveFolder().string(), "activity running",
         kCompleted, "activity idle", "progress 100 100%", "status ", "result", "ended finished"}));
    EXPECT_EQ(view_.Starting("activity").size(), 2u);
    // The last downloader stays with the kit until the exit, which does not ask.
    EXPECT_NE(session_->downloader(), nullptr);
    EXPECT_EQ(session_->state(), session::SESSION_CLOSED);
    // An installer started from the result is reported with the file's downloader.
    view_.shownResult->installerStarted();
    ExitUntilClosed();
    EXPECT_FALSE(view_.Has("ask 提示"));
    EXPECT_TRUE(fs::exists(ProductTemp() / "game.pak.twbt"));
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0, 9, 4}));
    const Strings installed = server_->requests("/log.php?");
    ASSERT_EQ(installed.size(), 6u);
    EXPECT_NE(installed[4].find("&result=9&"), std::string::npos);
    EXPECT_NE(installed[4].find("game.pak"), std::string::npos) << installed[4];
}

// A file name beyond ASCII, written in the information file as the system code page has it, goes
// through the fetch, the archive and the kit to the disk under the same name, into a folder named
// so too. The publisher takes plain names only, so the server is made by hand, unsigned.
TEST_F(SessionTest, AChineseFileNameLandsUnderTheSameName) {
    const std::string name = "游戏数据.pak";
    const fs::path site = scratch_ / "site";
    fs::create_directories(site / "config");
    fixtures::NginxServer nginx(site);
    ASSERT_TRUE(nginx.running()) << nginx.errorLog();
    const std::string base = nginx.url("/files/");
    const fixtures::TestTorrent torrent =
        fixtures::MakeTestTorrent(site / "files", {.name = name,
                                                   .size = 1u << 20,
                                                   .pieceSize = 256 << 10,
                                                   .trackers = {},
                                                   .webSeeds = {base}});
    ASSERT_TRUE(
        WriteZip(site / "files" / (name + ".zip"), {{.name = name + ".torrent",
                                                     .data = fixtures::ReadFile(torrent.torrent),
                                                     .utf8Flag = true}}));
    fixtures::WriteFile(
        site / "config" / "Info.ini",
        "FileCount=1;\r\nCurUrl=" + base + name + ";\r\nBackupUrl=;\r\nTorrentUrl=" + base + name +
            ".zip;\r\nDownLoaderVersion=1.0.0.1;\r\n" + "DownLoaderUrl=" + base + "new;\r\n");
    ProductConfig product = Product();
    product.configureFileDownloadUrl = QString::fromStdString(nginx.url("/config/Info.ini"));
    product.statisticsUrl = nginx.url("/log.php?");
    product.updatePublicKey = {};
    MakeSession(product, Options());
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    const fs::path folder = SaveFolder() / "存档";
    fs::create_directories(folder);
    StartInto(folder);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    EXPECT_TRUE(fixtures::ReadFile(folder / name) == fixtures::ReadFile(torrent.payload));
    EXPECT_EQ(session_->files().target_paths[0], folder / name);
    ASSERT_TRUE(view_.shownResult);
    EXPECT_EQ(view_.shownResult->rows[0].targetPath, folder / name);
    EXPECT_TRUE(fs::exists(ProductTemp() / (name + ".torrent")));
    ExitUntilClosed();
    EXPECT_TRUE(fs::exists(ProductTemp() / (name + ".twbt")));
}

TEST_F(SessionTest, ThreeFilesOneAfterAnotherWithOneResultAtTheEnd) {
    Serve(Files({"a.pak", "b.pak", "c.pak"}));
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    for (const char* name : {"a.pak", "b.pak", "c.pak"}) {
        ExpectDownloaded(name, SaveFolder());
    }
    const session::FileTable& files = session_->files();
    EXPECT_EQ(files.finished_count, 3);
    EXPECT_EQ(files.current_index, 3);
    EXPECT_EQ(files.target_paths[2], SaveFolder() / "c.pak");
    EXPECT_EQ(view_.ShownWords(), (Strings{kDone, kDone, kDone}));
    // Three completions, one result dialog, after the last.
    EXPECT_EQ(view_.Starting("status 完成...").size() >= 3, true);
    EXPECT_EQ(view_.Starting("result").size(), 1u);
    EXPECT_TRUE(InOrder(view_.texts(), {kCompleted, "status ", kCompleted, "status ", kCompleted,
                                        "status ", "result"}));
    // Each file's download runs, and nothing runs between the files.
    EXPECT_EQ(view_.Starting("activity"),
              (Strings{"activity running", "activity idle", "activity running", "activity idle",
                       "activity running", "activity idle"}));
    Strings archives;
    for (const char* name : {"a.pak", "b.pak", "c.pak"}) {
        archives.push_back(server_->releasePath(name) + ".zip 200");
        archives.push_back(server_->releasePath(name) + ".zip.minisig 200");
    }
    // Web seeds are asked for ranges of the files under the same folder; only the archives end
    // in ".zip" and their signatures in ".minisig".
    Strings fetched;
    for (const std::string& request : server_->requests(server_->releasePath(""))) {
        if (request.find(".zip") != std::string::npos) {
            fetched.push_back(request);
        }
    }
    EXPECT_EQ(fetched, archives);
    ExitUntilClosed();
    // The completion report goes once per process.
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0, 3, 3, 4}));

    // The information dialog's copy of the table.
    session::UrlInfoTable table;
    session_->SnapshotInfoTable(table);
    EXPECT_EQ(table.count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(table.rows[size_t(k)].state, QStringLiteral("Finished")) << k;
        EXPECT_EQ(table.rows[size_t(k)].size, QStringLiteral("2.00 MB")) << k;
        EXPECT_TRUE(table.rows[size_t(k)].started.isValid()) << k;
    }
}

// The kit fails the first file (its save folder is a file): the other two are never fetched.
TEST_F(SessionTest, KitFailureOfTheFirstOfThreeEndsTheSession) {
    auto options = Files({"a.pak", "b.pak", "c.pak"});
    options.seeders = false;
    Serve(options);
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    fixtures::WriteFile(scratch_ / "not-a-folder", "");
    StartInto(scratch_ / "not-a-folder");
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::FileFailed);
    const session::FileTable& files = session_->files();
    EXPECT_EQ(files.result_codes[0], session::FILE_RESULT_FAILED);
    EXPECT_EQ(files.result_codes[1], session::FILE_RESULT_NOT_STARTED);
    EXPECT_EQ(files.finished_count, 0);
    EXPECT_EQ(session_->downloader(), nullptr);
    EXPECT_EQ(session_->state(), session::SESSION_CLOSED);
    EXPECT_TRUE(InOrder(view_.texts(), {"status 失败...", "status 失败...", "ended file-failed"}));
    RunUntil([] { return false; }, 500ms);  // a worker that went on would have fetched by now
    EXPECT_EQ(server_->requests(server_->releasePath("b.pak.zip")), Strings{});
    EXPECT_EQ(server_->requests(server_->releasePath("c.pak.zip")), Strings{});
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 1, 2}));
    ExitUntilClosed();
}

// The first folder lies on a volume too small for the package: the file ends with the space
// message and the folder button; a second start into a roomy folder runs from the first file.
TEST_F(SessionTest, TooLittleSpaceEndsTheFileAndASecondStartRunsFromTheFirst) {
    fixtures::SmallVolume small(scratch_ / "small", 16u << 20);
    if (!small.error().empty()) {
        GTEST_SKIP() << "no small volume here: " << small.error();
    }
    auto options = Files({"a.pak", "b.pak"}, 2u << 20);
    options.seeders = false;  // the web seed alone, slow enough to be seen downloading
    options.nginxExtra = "limit_rate 1m;";
    Serve(options);
    MakeSession(Product(32 << 20), Options());
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(small.folder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::NoSpace);
    EXPECT_TRUE(Logged("磁盘空间不足."));
    EXPECT_EQ(view_.Starting("status ").back(), "status 空间不足, 请选择大于 32.00 MB 空间");
    EXPECT_FALSE(view_.startEnabled);
    EXPECT_TRUE(view_.folderEnabled);
    EXPECT_EQ(session_->downloader(), nullptr);
    EXPECT_EQ(session_->state(), session::SESSION_CLOSED);
    EXPECT_FALSE(fs::exists(ProductTemp() / "a.pak.twbt"));
    EXPECT_EQ(server_->requests(server_->releasePath("b.pak.zip")), Strings{});

    view_.outcome.reset();
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    ExpectDownloaded("a.pak", SaveFolder());
    ExpectDownloaded("b.pak", SaveFolder());
    EXPECT_EQ(view_.ShownWords(), (Strings{kDone, kDone}));
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 2, 8, 3, 0, 3}));
}

// The disk fills up during the transfer: the kit fails the file and the session ends with it.
TEST_F(SessionTest, FullDiskDuringTheTransferFailsTheFile) {
    fixtures::SmallVolume small(scratch_ / "small", 1u << 20);
    if (!small.error().empty()) {
        GTEST_SKIP() << "no small volume here: " << small.error();
    }
    auto options = Files({"a.pak", "b.pak"}, 4u << 20);
    options.seeders = false;
    Serve(options);
    MakeSession(Product(0), Options());  // the space check always passes
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(small.folder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::FileFailed);
    EXPECT_EQ(session_->files().result_codes[0], session::FILE_RESULT_FAILED);
    EXPECT_EQ(server_->requests(server_->releasePath("b.pak.zip")), Strings{});
    ExitUntilClosed();
}

// A second run finds the first run's resume file: the free space is not checked again, even
// though no volume is big enough.
TEST_F(SessionTest, SecondRunResumesWithoutTheSpaceCheck) {
    auto options = Files({"game.pak"}, 4u << 20);
    options.seeders = false;  // the web seed alone, slow enough to be seen downloading
    options.nginxExtra = "limit_rate 512k;";
    Serve(options);
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(RunUntil([&] { return !view_.Starting("progress 2").empty(); }, 30s));
    ExitUntilClosed();
    EXPECT_TRUE(view_.Has("ask 提示"));  // unfinished: the exit asks
    ASSERT_TRUE(fs::exists(ProductTemp() / "game.pak.twbt"));
    session_.reset();

    view_ = RecorderView();
    MakeSession(Product(int64_t{1} << 50), Options());
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(
        RunUntil([&] { return view_.Starting("status 速度").size() >= 3 || view_.outcome; }, 30s));
    EXPECT_FALSE(view_.outcome);
    EXPECT_FALSE(Logged("磁盘空间不足."));
    ExitUntilClosed();
}

// A pause holds the file's download where it stands, with nothing released or reported; the exit
// question is asked as before, and the resumed download completes as usual.
TEST_F(SessionTest, PauseHoldsTheFileAndResumeCompletesIt) {
    auto options = Files({"game.pak"}, 4u << 20);
    options.seeders = false;
    options.nginxExtra = "limit_rate 512k;";
    Serve(options);
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    session_->TogglePause();  // nothing to pause yet
    EXPECT_EQ(session_->activity(), session::DownloadActivity::Idle);
    StartInto(SaveFolder());
    ASSERT_TRUE(RunUntil([&] { return !view_.Starting("progress 1").empty(); }, 30s));
    ASSERT_EQ(session_->activity(), session::DownloadActivity::Running);

    session_->TogglePause();
    EXPECT_EQ(session_->activity(), session::DownloadActivity::Paused);
    EXPECT_EQ(view_.Starting("status ").back(), "status 暂停");
    const DLBT_HANDLE downloader = session_->downloader();
    ASSERT_TRUE(
        RunUntil([&] { return DLBT_Downloader_GetState(downloader) == DLBT_STATE_PAUSED; }, 5s));
    RunUntil([] { return false; }, 1500ms);
    const uint64_t done = DLBT_Downloader_GetDownloadedBytes(downloader);
    RunUntil([] { return false; }, 2s);
    EXPECT_EQ(DLBT_Downloader_GetDownloadedBytes(downloader), done);
    EXPECT_EQ(view_.Starting("status ").back(), "status 暂停");
    // The exit question is asked while paused; no keeps the session as it was.
    view_.yes = false;
    EXPECT_FALSE(session_->Exit());
    EXPECT_TRUE(view_.Has("ask 提示"));
    EXPECT_EQ(session_->activity(), session::DownloadActivity::Paused);
    EXPECT_EQ(session_->downloader(), downloader);

    session_->TogglePause();
    EXPECT_EQ(session_->activity(), session::DownloadActivity::Running);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    ExpectDownloaded("game.pak", SaveFolder());
    EXPECT_EQ(view_.Starting("activity"), (Strings{"activity running", "activity paused",
                                                   "activity running", "activity idle"}));
    ExitUntilClosed();
    // Nothing was released or reported for the pause.
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0, 4}));
}

// The last file completes while the exit question is open: the question closes, as if answered
// no, before the result dialog opens, and nothing is left waiting.
TEST_F(SessionTest, CompletionWhileTheExitQuestionIsOpenClosesItFirst) {
    ASSERT_NO_FATAL_FAILURE(StartFromTheWebSeed({"game.pak"}, 3u << 20, "512k"));
    ASSERT_TRUE(RunUntil([&] { return !view_.Starting("progress 1").empty(); }, 30s));
    view_.holdQuestion = true;
    EXPECT_FALSE(session_->Exit());
    EXPECT_TRUE(InOrder(view_.texts(), {"ask 提示", "dismiss", "result", "ended finished"}));
    EXPECT_EQ(view_.Starting("dismiss").size(), 1u);
    EXPECT_FALSE(view_.Has("hide"));
    ExitUntilClosed();
    EXPECT_EQ(view_.Starting("ask").size(), 1u);
}

class PowerOffSession : public SessionTest {
  protected:
    // One file with the power-off switch on; the view asks the stand-in login manager.
    void RunWithLoginAnswer(const std::string& answer) {
        ASSERT_TRUE(bus_.running());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        login_ = std::make_unique<fixtures::FakeLogin>(bus_, answer);
        ASSERT_TRUE(login_->running());
        Serve(Files({"game.pak"}));
        MakeSession();
        view_.powerOff = [this] {
            downloaderAtPowerOff_ = session_->downloader();
            platform::PowerOffMachine();
        };
        ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
        session_->settings().SetShutdownWhenDone(true);
        StartInto(SaveFolder());
        ASSERT_TRUE(WaitForOutcome());
        EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
        ExpectDownloaded("game.pak", SaveFolder());
        // Released before, then a pause, then the request; no dialog either way.
        EXPECT_EQ(downloaderAtPowerOff_, nullptr);
        const auto completed = view_.When("status ");
        const auto poweredOff = view_.When("power-off");
        ASSERT_TRUE(completed && poweredOff);
        EXPECT_GE(*poweredOff - *completed, 1000ms);
        EXPECT_EQ(view_.Starting("result"), Strings{});
        EXPECT_EQ(view_.Starting("message"), Strings{});
        EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0, 4}));
    }

    // The idle lock of the download, let go once it completed.
    const std::string kIdleLock =
        "Inhibit idle Session Testdownloader 正在下载游戏安装包 block\nReleased idle\n";
    fixtures::PrivateBus bus_;
    std::unique_ptr<fixtures::FakeLogin> login_;
    DLBT_HANDLE downloaderAtPowerOff_ = reinterpret_cast<DLBT_HANDLE>(1);
};

TEST_F(PowerOffSession, PermittedPowerOffIsRequestedOnceAfterTheRelease) {
    RunWithLoginAnswer("yes");
    EXPECT_EQ(login_->calls(), kIdleLock + "CanPowerOff\nPowerOff false\n");
}

TEST_F(PowerOffSession, RefusedPowerOffDoesNothingVisible) {
    RunWithLoginAnswer("no");
    EXPECT_EQ(login_->calls(), kIdleLock + "CanPowerOff\n");
}

// The session holds off idle sleep through the stand-in login manager while the package
// downloads: one "idle" lock in "block" mode from the first file's start to the package's end,
// let go while paused and at the exit.
class IdleSleepSession : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(bus_.running());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        login_ = std::make_unique<fixtures::FakeLogin>(bus_, "no");
        ASSERT_TRUE(login_->running());
    }

    // The stand-in's record is `calls` within a few seconds.
    bool CallsBecome(const std::string& calls) {
        return RunUntil([&] { return login_->calls() == calls; }, 5s);
    }

    const std::string kInhibit = "Inhibit idle Session Testdownloader 正在下载游戏安装包 block\n";
    const std::string kReleased = "Released idle\n";
    fixtures::PrivateBus bus_;
    std::unique_ptr<fixtures::FakeLogin> login_;
};

TEST_F(IdleSleepSession, HeldFromTheFirstFileToTheEndOfThePackage) {
    ASSERT_NO_FATAL_FAILURE(StartFromTheWebSeed({"a.pak", "b.pak"}, 2u << 20, "1m"));
    std::optional<std::string> atTheSecondFile;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (!atTheSecondFile && view_.Starting("activity running").size() == 2) {
                atTheSecondFile = login_->calls();
            }
            return view_.outcome.has_value();
        },
        60s));
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    EXPECT_EQ(atTheSecondFile, kInhibit) << "let go between the files";
    EXPECT_TRUE(CallsBecome(kInhibit + kReleased)) << login_->calls();
    ExitUntilClosed();
    EXPECT_EQ(login_->calls(), kInhibit + kReleased);
}

TEST_F(IdleSleepSession, LetGoWhilePausedAndAtTheExit) {
    ASSERT_NO_FATAL_FAILURE(StartFromTheWebSeed({"game.pak"}, 4u << 20, "512k"));
    ASSERT_TRUE(CallsBecome(kInhibit)) << login_->calls();
    session_->TogglePause();
    ASSERT_TRUE(CallsBecome(kInhibit + kReleased)) << login_->calls();
    session_->TogglePause();
    ASSERT_TRUE(CallsBecome(kInhibit + kReleased + kInhibit)) << login_->calls();
    ExitUntilClosed();
    EXPECT_TRUE(CallsBecome(kInhibit + kReleased + kInhibit + kReleased)) << login_->calls();
}

// Without a login manager the download goes on as ever; the missing manager is logged once.
TEST_F(SessionTest, WithoutALoginManagerIdleSleepIsLoggedOnceAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(StartFromTheWebSeed({"a.pak", "b.pak"}, 2u << 20, "2m"));
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    int logged = 0;
    for (const std::string& line : log_.lines()) {
        logged += line.rfind("E:No login manager holds off idle sleep while downloading: ", 0) == 0;
    }
    EXPECT_EQ(logged, 1);
    ExitUntilClosed();
}

// Closing while the worker waits on a fetch that never ends: the exit sequence ends within its
// bound, the finished file's resume file is whole, and nothing touches the session after it goes.
TEST_F(SessionTest, ClosingDuringAFetchNeitherHangsNorDamagesTheResumeFile) {
    Serve(Files({"a.pak", "b.pak"}));
    fixtures::FaultHttpServer stalled("never sent", 60);
    stalled.SetReplies({{.stopAfter = 0, .stall = true}});
    const fs::path info = server_->infoFile();
    std::string text = fixtures::ReadFile(info);
    const std::string second = server_->url(server_->releasePath("b.pak.zip"));
    text.replace(text.find(second), second.size(), stalled.url("/b.pak.zip"));
    fixtures::WriteFile(info, text);
    fixtures::SignRelease(info, {.product = kProductName, .release = "r1"});

    auto options = Options();
    options.fetchPolicy = {2, 100ms, 30, {}};
    options.exitBound = 2s;
    MakeSession(Product(), options);
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(RunUntil([&] { return !stalled.requests().empty(); }, 30s));
    const auto exitAt = std::chrono::steady_clock::now();
    ExitUntilClosed();
    EXPECT_LT(std::chrono::steady_clock::now() - exitAt, 4s);
    const std::string resume = fixtures::ReadFile(ProductTemp() / "a.pak.twbt");
    ASSERT_FALSE(resume.empty());
    EXPECT_EQ(resume.front(), 'd');
    EXPECT_EQ(resume.back(), 'e');
    ExpectDownloaded("a.pak", SaveFolder());
    session_.reset();
}

}  // namespace
