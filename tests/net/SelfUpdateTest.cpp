#include "net/SelfUpdate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "FaultHttpServer.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "ScratchFolder.h"
#include "WaitFor.h"
#include "net/UpdateSignature.h"
#include "platform/ProcessLauncher.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Reply = fixtures::FaultHttpServer::Reply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kCheckFailed = "更新检查失败!";
const std::string kNeedsUpdate = "非最新版本，需要更新...!";
const std::string kDownloading = "正在下载最新版本...";
const std::string kDownloadFailed = "更新下载失败...";
const std::string kUpdated = "更新成功...";

fs::path SourceDir() {
    return std::getenv("TW_SOURCE_DIR");
}
fs::path TestKey() {
    return SourceDir() / "tests/keys/update-test.key";
}
std::string TestPublicKey() {
    std::string key = fixtures::ReadFile(SourceDir() / "tests/keys/update-test.pub");
    return key.substr(0, key.find('\n'));
}

void Sign(const fs::path& key, const fs::path& file) {
    const std::string command =
        (SourceDir() / "scripts/sign-update").string() + " " + key.string() + " " + file.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool Asked(const fixtures::FaultHttpServer& server, const std::string& path) {
    for (const auto& request : server.requests()) {
        if (request.target == path) {
            return true;
        }
    }
    return false;
}

Strings Lines(const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string InfoFile(const std::string& version, const std::string& programUrl) {
    std::string text = "Files=1;\r\nCurUrl=http://h/p1;\r\nTorrentUrl=http://h/t1.zip;\r\n";
    if (!version.empty()) {
        text += version + "\r\n";
    }
    if (!programUrl.empty()) {
        text += "DownLoaderUrl=" + programUrl + ";\r\n";
    }
    return text;
}

// A product server with its scratch folders; the temporary folder is the scratch's own.
class ProductScene {
  public:
    ProductScene() {
        fs::create_directories(app());
        fs::create_directories(www() / "new");
        fixtures::MakePrivateFolder(temp());
        ::setenv("TMPDIR", temp().c_str(), 1);
    }

    fs::path root() const { return scratch_.path(); }
    fs::path app() const { return scratch_ / "app"; }
    fs::path www() const { return scratch_ / "www"; }
    fs::path temp() const { return scratch_ / "tmp"; }
    std::string url(const std::string& path) const { return nginx_.url(path); }
    const fixtures::NginxServer& nginx() const { return nginx_; }

    // Files the fetches left in the temporary folder, the information file's copy aside.
    Strings TempLeftovers() const {
        Strings names;
        for (const auto& entry : fs::directory_iterator(temp())) {
            if (entry.path().extension() != ".ini") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

  private:
    fixtures::ScratchFolder scratch_;
    fixtures::NginxServer nginx_{scratch_ / "www"};
};

// The window's side, recorded.
class RecordingWindow : public UpdateHost {
  public:
    RecordingWindow(QString infoUrl, fs::path program)
        : infoUrl_(std::move(infoUrl)), program_(std::move(program)) {}

    void SetStatusText(const QString& text) override { statuses.push_back(text.toStdString()); }
    void OnSessionReady() override { ++sessionsReady; }
    QString ConfigureFileDownloadUrl() const override { return infoUrl_; }
    QString UpdateAddress() const override { return {}; }
    std::string UpdatePublicKey() const override { return TestPublicKey(); }
    fs::path ProgramPath() const override { return program_; }
    FetchPolicy UpdateFetchPolicy() const override { return policy; }

    Strings statuses;
    int sessionsReady = 0;
    FetchPolicy policy{10, 1ms, 5, {}};

  private:
    QString infoUrl_;
    fs::path program_;
};

TEST(UpdateCheck, UpdatesOnlyForANewerServerVersion) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    struct Case {
        std::string item;
        bool updates;
        Strings logged;
    };
    const Case cases[] = {
        {"DownLoaderVersion=1.0.0.34309;", true, {}},
        {"DownLoaderVersion=1.0.1;", true, {}},
        {"DownLoaderVersion=1.0.0.34308;", false, {}},
        {"DownLoaderVersion=1.0.0.9999;", false, {}},
        {"DownLoaderVersion=2;", false, {}},
        {"", false, {"E:Config file is error,have no item of DownLoaderVersion."}},
        {"DownLoaderVersion",
         false,
         {"E:Config file is error,have no '=' after item for DownLoaderVersion."}},
        {"DownLoaderVersion=1.0.0.34309",
         false,
         {"E:Config file is error,have no ';' end of item for DownLoaderVersion."}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string name = "/Info" + std::to_string(++number) + ".ini";
        fixtures::WriteFile(scene.www() / name.substr(1), InfoFile(c.item, ""));
        // No program file: an update gets as far as copying it, and fails there.
        RecordingWindow window(QString::fromStdString(scene.url(name)), scene.app() / "Missing");
        LogCapture log;

        EXPECT_EQ(update_check_thread(window), 0);

        if (c.updates) {
            EXPECT_EQ(window.statuses, (Strings{kNeedsUpdate, kCheckFailed}));
            EXPECT_EQ(log.lines(), (Strings{"E:该版本需要自更新...", "E:CopyFile failed"}));
            EXPECT_EQ(window.sessionsReady, 0);
        } else {
            EXPECT_EQ(window.statuses, Strings{});
            EXPECT_EQ(log.lines(), c.logged);
            EXPECT_EQ(window.sessionsReady, 1);
        }
    }
}

TEST(UpdateCheck, LeftoverCopyIsReplacedUnlessReadOnly) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    fixtures::WriteFile(scene.www() / "Info.ini", InfoFile("DownLoaderVersion=1.0.0.34309;", ""));
    const fs::path program = scene.app() / "NotAProgram";
    const fs::path copy = program.string() + ".bin";
    fixtures::WriteFile(program, "the program file, which cannot be started");
    fixtures::WriteFile(copy, "a copy left by an earlier update");
    ::chmod(copy.c_str(), 0444);
    RecordingWindow window(QString::fromStdString(scene.url("/Info.ini")), program);
    LogCapture log;

    EXPECT_EQ(update_check_thread(window), 0);
    EXPECT_EQ(log.lines().back(), "E:CopyFile failed");
    EXPECT_EQ(fixtures::ReadFile(copy), "a copy left by an earlier update");

    ::chmod(copy.c_str(), 0644);
    EXPECT_EQ(update_check_thread(window), 0);
    EXPECT_EQ(log.lines().back(), "E:CreateProcess failed");
    EXPECT_EQ(fixtures::ReadFile(copy), fixtures::ReadFile(program));
    EXPECT_EQ(window.statuses.back(), kCheckFailed);
    EXPECT_EQ(window.sessionsReady, 0);
}

TEST(UpdateCheck, UnreachableInformationFileFailsTheCheckAfterTheAttemptsOfItsPolicy) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    RecordingWindow window(QString::fromStdString(scene.url("/Absent.ini")),
                           scene.app() / "Missing");
    window.policy.attempts = 4;

    EXPECT_EQ(update_check_thread(window), 0);

    EXPECT_EQ(window.statuses, Strings{kCheckFailed});
    EXPECT_EQ(window.sessionsReady, 0);
    const Strings requests = Lines(scene.nginx().accessLog());
    EXPECT_EQ(requests, Strings(4, "/Absent.ini 404"));
    EXPECT_EQ(scene.TempLeftovers(), Strings{});
}

// Closing the program during the check: no failure shown, no session.
TEST(UpdateCheck, StopEndsTheCheckQuietly) {
    ProductScene scene;
    fixtures::FaultHttpServer server("Files=1;\n");
    server.SetReplies({Reply{.stopAfter = 0, .stall = true}});
    RecordingWindow window(QString::fromStdString(server.url("/Info.ini")),
                           scene.app() / "Missing");
    std::stop_source closing;
    window.policy = FetchPolicy{10, 3000ms, 60, closing.get_token()};
    std::thread check([&] { update_check_thread(window); });
    ASSERT_TRUE(WaitFor([&] { return Asked(server, "/Info.ini"); }));
    const auto asked = Clock::now();

    closing.request_stop();
    check.join();

    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(window.statuses, Strings{});
    EXPECT_EQ(window.sessionsReady, 0);
    EXPECT_EQ(scene.TempLeftovers(), Strings{});
}

// Closed after the check found a newer version, before the copy is made: nothing is started.
TEST(UpdateCheck, StopAfterTheCheckMakesNoCopy) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    fixtures::WriteFile(scene.www() / "Info.ini", InfoFile("DownLoaderVersion=1.0.0.34309;", ""));
    const fs::path program = scene.app() / "NotAProgram";
    fixtures::WriteFile(program, "the program file");
    class ClosedDuringTheComparison : public RecordingWindow {
      public:
        using RecordingWindow::RecordingWindow;
        QString ProgramVersion() const override {
            closing.request_stop();
            return RecordingWindow::ProgramVersion();
        }
        mutable std::stop_source closing;
    } window(QString::fromStdString(scene.url("/Info.ini")), program);
    window.policy.stop = window.closing.get_token();

    EXPECT_EQ(update_check_thread(window), 0);

    EXPECT_EQ(window.statuses, Strings{});
    EXPECT_FALSE(fs::exists(program.string() + ".bin"));
}

TEST(SelfUpdate, MissingProgramFileCannotBeMovedAside) {
    ProductScene scene;
    RecordingWindow window(QString(), scene.app() / "Gone.bin");
    LogCapture log;

    EXPECT_EQ(self_update_thread(window), 0);

    EXPECT_EQ(window.statuses, (Strings{kDownloading, kDownloadFailed}));
    EXPECT_EQ(log.lines(), Strings{"E:MoveFile failed!"});
    EXPECT_FALSE(fs::exists(scene.app() / "Gone"));
}

TEST(UpdateSignature, VerifiesOnlyTheSignedBytesUnderTheRightKey) {
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "program";
    fixtures::WriteFile(file, "program bytes");
    Sign(TestKey(), file);
    const std::string signature = fixtures::ReadFile(file.string() + ".sig");
    const std::string otherKey = "zwIQxRDv9meiUij9M5c8k8J2hQqyYBfZYi2JqDcmX9I=";

    EXPECT_TRUE(VerifyFileSignature(file, signature, TestPublicKey()));
    EXPECT_FALSE(VerifyFileSignature(file, signature, otherKey));
    EXPECT_FALSE(VerifyFileSignature(file, signature.substr(1), TestPublicKey()));
    for (const std::string key : {"", "not base64!", "SqtBnFIb4/hF9jb0KFinzSFXTjR+zUJ+JyAYEf2j"}) {
        EXPECT_FALSE(VerifyFileSignature(file, signature, key)) << key;
    }
    fixtures::WriteFile(file, "program bytes, changed");
    EXPECT_FALSE(VerifyFileSignature(file, signature, TestPublicKey()));
}

// The three-process dance with real processes: the player plays the downloader.
class SelfUpdateDance : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scene_.nginx().running()) << scene_.nginx().errorLog();
        oldProgram_ = fixtures::ReadFile(PLAYER_OLD);
        newProgram_ = fixtures::ReadFile(PLAYER_NEW);
        fs::copy_file(PLAYER_OLD, program());
        fs::copy_file(PLAYER_NEW, scene_.www() / "new/TwPlayer");
        ::setenv("TW_PLAYER_RECORD", record().c_str(), 1);
        ::setenv("TW_PLAYER_INFO_URL", scene_.url("/Info.ini").c_str(), 1);
        ::setenv("TW_PLAYER_PUBLIC_KEY", TestPublicKey().c_str(), 1);
        ::setenv("TW_PLAYER_PAUSE_MS", "1", 1);
    }

    fs::path program() const { return scene_.app() / "TwPlayer"; }
    fs::path record() const { return scene_.temp() / "record.txt"; }
    std::string programUrl() const { return scene_.url("/new/TwPlayer"); }

    void ServeInfo(const std::string& programUrl) {
        fixtures::WriteFile(scene_.www() / "Info.ini",
                            InfoFile("DownLoaderVersion=1.0.0.34309;", programUrl));
    }

    // Starts the program as a user would and waits until its own process ends.
    void StartAsAUserWould() const {
        platform::ProcessId first = 0;
        EXPECT_EQ(platform::StartProgram(program(), "", &first), 0);
        ::waitpid(first, nullptr, 0);
    }

    // Starts the program and waits until the last process of the dance ends.
    Strings Dance() {
        StartAsAUserWould();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
        Strings lines;
        while (std::chrono::steady_clock::now() < deadline) {
            lines = Lines(fixtures::ReadFile(record()));
            if (!lines.empty() && lines.back() == "end") {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    bool Executable(const fs::path& path) const {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    }

    // The lines of the old program's check and the copy's start.
    Strings CheckAndCopy(const std::string& address) const {
        return {"start TwPlayer 1.0.0.34308 ",
                "log 该版本需要自更新...",
                "status " + kNeedsUpdate,
                "log Need Update......RiRevadodora.exe.bin will be started!",
                "start TwPlayer.bin 1.0.0.34308 bin_start;" + address,
                "status " + kDownloading};
    }

    Strings Restored(const std::string& address) const {
        Strings lines = CheckAndCopy(address);
        lines.insert(lines.end(),
                     {"status " + kDownloadFailed, "log WriteFile failed!",
                      "start TwPlayer 1.0.0.34308 updateFailed;start", "ready", "end"});
        return lines;
    }

    void ExpectOldProgramRestored() const {
        EXPECT_TRUE(fixtures::ReadFile(program()) == oldProgram_);
        EXPECT_TRUE(Executable(program()));
        EXPECT_FALSE(fs::exists(program().string() + ".bak"));
        EXPECT_TRUE(fs::exists(program().string() + ".bin"));
        EXPECT_EQ(scene_.TempLeftovers(), Strings{"record.txt"});
    }

    // A product server of its own, with the signed new program; `signatureReplies` answer the
    // requests for the signature, `programReplies` those for the program.
    void ServeSignedUpdate(fixtures::FaultHttpServer& server, std::vector<Reply> programReplies,
                           std::vector<Reply> signatureReplies) {
        const fs::path served = scene_.www() / "new/TwPlayer";
        Sign(TestKey(), served);
        server.AddResource("/new/TwPlayer", newProgram_, std::move(programReplies));
        server.AddResource("/new/TwPlayer.sig", fixtures::ReadFile(served.string() + ".sig"),
                           std::move(signatureReplies));
        server.AddResource("/Info.ini",
                           InfoFile("DownLoaderVersion=1.0.0.34309;", server.url("/new/TwPlayer")));
        ::setenv("TW_PLAYER_INFO_URL", server.url("/Info.ini").c_str(), 1);
    }

    // The files in the program's folder: no backup or half-done new program left behind.
    Strings AppFiles() const {
        Strings names;
        for (const auto& entry : fs::directory_iterator(scene_.app())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The window closes while the fetch of `stalled` hangs: the copy ends at once, the old
    // program stays in place and nothing is started.
    void ExpectStopEndsTheUpdateQuietly(const std::string& stalled) {
        fixtures::FaultHttpServer server("");
        const Reply hang{.stopAfter = 0, .stall = true};
        ServeSignedUpdate(server, {stalled == "/new/TwPlayer" ? hang : Reply{}},
                          {stalled == "/new/TwPlayer.sig" ? hang : Reply{}});
        const fs::path stopFile = scene_.root() / "stop";
        ::setenv("TW_PLAYER_STOP_FILE", stopFile.c_str(), 1);

        StartAsAUserWould();
        ASSERT_TRUE(WaitFor([&] { return Asked(server, stalled); }));
        const auto closed = Clock::now();
        fixtures::WriteFile(stopFile, "");
        ASSERT_TRUE(WaitFor([&] {
            const Strings lines = Lines(fixtures::ReadFile(record()));
            return !lines.empty() && lines.back() == "end";
        }));

        EXPECT_LT(Clock::now() - closed, 1s);
        Strings expected = CheckAndCopy(server.url("/new/TwPlayer"));
        expected.push_back("end");
        EXPECT_EQ(Lines(fixtures::ReadFile(record())), expected);
        EXPECT_TRUE(fixtures::ReadFile(program()) == oldProgram_);
        EXPECT_EQ(AppFiles(), (Strings{"TwPlayer", "TwPlayer.bin"}));
        EXPECT_EQ(scene_.TempLeftovers(), Strings{"record.txt"});
    }

    ProductScene scene_;
    std::string oldProgram_;
    std::string newProgram_;
};

TEST_F(SelfUpdateDance, NewerVersionIsFetchedVerifiedAndStarted) {
    Sign(TestKey(), scene_.www() / "new/TwPlayer");
    ServeInfo(programUrl());
    const fs::path backup = program().string() + ".bak";
    fixtures::WriteFile(backup, "a read-only backup left by an earlier update");
    ::chmod(backup.c_str(), 0444);

    Strings expected = CheckAndCopy(programUrl());
    expected.insert(expected.end(),
                    {"status " + kUpdated,
                     "log Update download success...new RiRevadodora.exe will be started!",
                     "start TwPlayer 1.0.0.34309 ", "ready", "end"});
    EXPECT_EQ(Dance(), expected);

    EXPECT_TRUE(fixtures::ReadFile(program()) == newProgram_);
    EXPECT_TRUE(Executable(program()));
    EXPECT_TRUE(fixtures::ReadFile(backup) == oldProgram_);
    EXPECT_TRUE(fixtures::ReadFile(program().string() + ".bin") == oldProgram_);
    EXPECT_EQ(scene_.TempLeftovers(), Strings{"record.txt"});
}

TEST_F(SelfUpdateDance, MissingProgramAddressRestoresTheOldProgram) {
    ServeInfo("");

    EXPECT_EQ(Dance(), Restored(""));

    ExpectOldProgramRestored();
}

TEST_F(SelfUpdateDance, ProgramChangedAfterSigningIsTreatedAsAFailedFetch) {
    const fs::path served = scene_.www() / "new/TwPlayer";
    Sign(TestKey(), served);
    fixtures::WriteFile(served, newProgram_ + "tampered");
    ServeInfo(programUrl());

    EXPECT_EQ(Dance(), Restored(programUrl()));

    ExpectOldProgramRestored();
}

TEST_F(SelfUpdateDance, SignatureUnderAnotherKeyIsTreatedAsAFailedFetch) {
    const fs::path otherKey = scene_.temp() / "other.key";
    const std::string command =
        (SourceDir() / "scripts/sign-update").string() + " --new-key " + otherKey.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    Sign(otherKey, scene_.www() / "new/TwPlayer");
    fs::remove(otherKey);
    ServeInfo(programUrl());

    EXPECT_EQ(Dance(), Restored(programUrl()));

    ExpectOldProgramRestored();
}

TEST_F(SelfUpdateDance, MissingOrTruncatedSignatureIsTreatedAsAFailedFetch) {
    const fs::path served = scene_.www() / "new/TwPlayer";
    const fs::path signature = served.string() + ".sig";
    ServeInfo(programUrl());
    for (const bool truncated : {false, true}) {
        SCOPED_TRACE(truncated ? "truncated signature" : "no signature");
        fs::remove(signature);
        if (truncated) {
            Sign(TestKey(), served);
            const std::string whole = fixtures::ReadFile(signature);
            fixtures::WriteFile(signature, whole.substr(0, whole.size() / 2));
        }
        fs::remove(record());

        EXPECT_EQ(Dance(), Restored(programUrl()));

        ExpectOldProgramRestored();
        fs::remove(program().string() + ".bin");
    }
}

TEST_F(SelfUpdateDance, StopDuringTheProgramFetchEndsTheUpdateQuietly) {
    ExpectStopEndsTheUpdateQuietly("/new/TwPlayer");
}

TEST_F(SelfUpdateDance, StopDuringTheSignatureFetchEndsTheUpdateQuietly) {
    ExpectStopEndsTheUpdateQuietly("/new/TwPlayer.sig");
}

// Killed after the new program arrived and before its signature did: the program path must still
// start the old program.
TEST_F(SelfUpdateDance, KillBetweenFetchAndVerificationLeavesTheOldProgram) {
    fixtures::FaultHttpServer server("");
    ServeSignedUpdate(server, {}, {Reply{.stopAfter = 0, .stall = true}});
    const fs::path pids = scene_.root() / "pids";
    ::setenv("TW_PLAYER_PIDS", pids.c_str(), 1);

    StartAsAUserWould();
    ASSERT_TRUE(WaitFor([&] { return Asked(server, "/new/TwPlayer.sig"); }));
    const Strings started = Lines(fixtures::ReadFile(pids));
    ASSERT_EQ(started.size(), 2u);
    ASSERT_TRUE(started[1].starts_with("TwPlayer.bin "));
    const pid_t copy = std::stoi(started[1].substr(started[1].find(' ') + 1));
    ASSERT_EQ(::kill(copy, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] {
        // Gone, or a zombie nobody has reaped yet.
        const std::string stat = fixtures::ReadFile("/proc/" + std::to_string(copy) + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }));

    EXPECT_TRUE(fixtures::ReadFile(program()) == oldProgram_);
    EXPECT_TRUE(Executable(program()));
    server.AddResource("/Info.ini", InfoFile("DownLoaderVersion=1.0.0.34308;", ""));
    fs::remove(record());
    EXPECT_EQ(Dance(), (Strings{"start TwPlayer 1.0.0.34308 ", "ready", "end"}));
}

}  // namespace
