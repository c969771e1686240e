#include "net/SelfUpdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "LogCapture.h"
#include "NginxServer.h"
#include "ScratchFolder.h"
#include "net/UpdateSignature.h"
#include "platform/ProcessLauncher.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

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
        fs::create_directories(temp());
        ::setenv("TMPDIR", temp().c_str(), 1);
    }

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

    Strings statuses;
    int sessionsReady = 0;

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

// With the real fetch: ten requests, three seconds apart.
TEST(UpdateCheck, UnreachableInformationFileFailsTheCheckAfterTenAttempts) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    RecordingWindow window(QString::fromStdString(scene.url("/Absent.ini")),
                           scene.app() / "Missing");
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(update_check_thread(window), 0);

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(27));
    EXPECT_EQ(window.statuses, Strings{kCheckFailed});
    EXPECT_EQ(window.sessionsReady, 0);
    const Strings requests = Lines(scene.nginx().accessLog());
    EXPECT_EQ(requests, Strings(10, "/Absent.ini 404"));
    EXPECT_EQ(scene.TempLeftovers(), Strings{});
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
    }

    fs::path program() const { return scene_.app() / "TwPlayer"; }
    fs::path record() const { return scene_.temp() / "record.txt"; }
    std::string programUrl() const { return scene_.url("/new/TwPlayer"); }

    void ServeInfo(const std::string& programUrl) {
        fixtures::WriteFile(scene_.www() / "Info.ini",
                            InfoFile("DownLoaderVersion=1.0.0.34309;", programUrl));
    }

    // Starts the program as a user would and waits until the last process of the dance ends.
    Strings Dance() {
        pid_t first = 0;
        EXPECT_EQ(platform::StartProgram(program(), "", &first), 0);
        ::waitpid(first, nullptr, 0);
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

}  // namespace
