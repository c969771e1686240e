/*
 * Drives the update check, the hand-over and the self-update, first in this process and then as a
 * chain of real ones. The first tests serve a signed information file, call the procedures with a
 * recording host and compare its calls and the log. In the chain a player program starts its .bin
 * copy, which fetches the new program, swaps it in and starts it; all of them write to one record
 * file that the tests poll. The children inherit the environment, so a scene's variables must be
 * set before a program is started.
 */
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
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "FaultHttpServer.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "ReleaseSigning.h"
#include "ScratchFolder.h"
#include "WaitFor.h"
#include "config/ReleaseRecord.h"
#include "platform/ProcessLauncher.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Reply = fixtures::FaultHttpServer::Reply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the procedures told their host, as the recording host and the player write it.
const std::string kCheckFailed = "update check failed";
// RecordingHost stores a status text with "status " in front, so the expected strings carry that
// prefix and must match to the byte.
const std::string kNeedsUpdate = "status 非最新版本，需要更新...!";
const std::string kDownloading = "status 正在下载最新版本...";
const std::string kDownloadFailed = "status 更新下载失败...";

constexpr const char* kProduct = "TwPlayer";
// ReleaseRecord keeps its entries under this key. The tests open it with the same key to plant
// what an earlier run would have left.
const QString kRegistryKey = QStringLiteral("Software\\Tarrowen\\TwPlayer");

// Signs a file of the player's release r1 (or as `what` says).
void Sign(const fs::path& file, fixtures::SignedFor what = {}) {
    // Fills in the player's name only when the caller gave none, so a test can sign for another
    // product on purpose.
    what.product = what.product.empty() ? kProduct : what.product;
    fixtures::SignRelease(file, what);
}

// Writes the file first and signs it second, because the signature covers the content. The text is
// returned for tests that serve it from memory instead of from the folder.
std::string SignedInfo(const fs::path& file, const std::string& text) {
    fixtures::WriteFile(file, text);
    Sign(file);
    return text;
}

// Tells whether a request for this exact path has arrived. Tests poll it to act at the moment when
// another thread or process is in the middle of a fetch.
bool Asked(const fixtures::FaultHttpServer& server, const std::string& path) {
    for (const auto& request : server.requests()) {
        if (request.target == path) {
            return true;
        }
    }
    return false;
}

// Splits at line ends. Empty text gives no lines, a final line end adds no empty line, and a last
// line still without its end is returned too.
Strings Lines(const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Builds an information file. version is a whole item such as "DownLoaderVersion=1.0.1;" rather
// than a number, so a test can leave out the '=' or the ';'. An empty argument leaves its line out
// altogether.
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
    // Makes the folders and then points the temporary and the configuration folder into the
    // scratch folder, so that downloads and records of one scene do not reach another. Everything
    // that reads these variables has to run after this.
    ProductScene() {
        fs::create_directories(app());
        fs::create_directories(www() / "new");
        fixtures::MakePrivateFolder(temp());
        ::setenv("TMPDIR", temp().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    }
    ~ProductScene() {
        // The next scene's scratch folder is made in the temporary folder this one set.
        if (previousTemp_) {
            ::setenv("TMPDIR", previousTemp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ProductScene(const ProductScene&) = delete;
    ProductScene& operator=(const ProductScene&) = delete;

    fs::path root() const { return scratch_.path(); }
    fs::path app() const { return scratch_ / "app"; }
    fs::path www() const { return scratch_ / "www"; }
    fs::path temp() const { return scratch_ / "tmp"; }
    std::string url(const std::string& path) const { return nginx_.url(path); }
    const fixtures::NginxServer& nginx() const { return nginx_; }

    // Files the fetches left in the temporary folder, the information file's copy aside.
    Strings TempLeftovers() const {
        // The directory is listed in no particular order, so a comparison with more than one name
        // would need sorting first.
        Strings names;
        for (const auto& entry : fs::directory_iterator(temp())) {
            if (entry.path().extension() != ".ini") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

  private:
    // Returns a copy, since the text that getenv points to may change with the next setenv. An
    // unset variable stays distinct from an empty one.
    static std::optional<std::string> Variable(const char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }
    // The order of the members matters. This one is read before the constructor's body changes
    // TMPDIR, and scratch_ comes before nginx_, which needs its path. Destruction runs the other
    // way, so the server goes before its folder does.
    std::optional<std::string> previousTemp_ = Variable("TMPDIR");
    fixtures::ScratchFolder scratch_;
    fixtures::NginxServer nginx_{scratch_ / "www"};
};

// The host's side, recorded.
class RecordingHost : public UpdateHost {
  public:
    RecordingHost(QString infoUrl, fs::path program)
        : infoUrl_(std::move(infoUrl)), program_(std::move(program)) {}

    void SetStatusText(const QString& text) override {
        calls.push_back("status " + text.toStdString());
    }
    // Calls that show something to the user go into one list, so a test checks their order along
    // with their text. Ready sessions are only counted.
    void UpdateCheckFailed() override { calls.push_back(kCheckFailed); }
    void OnSessionReady() override { ++sessionsReady; }
    QString ConfigureFileDownloadUrl() const override { return infoUrl_; }
    QString UpdateAddress() const override { return {}; }
    // Uses the same product name and test key as Sign, so files signed by Sign with its defaults
    // are accepted.
    ReleaseTrust Trust() const override {
        ProductConfig product;
        product.ProductName = kProduct;
        product.ProductRegistryKey = kRegistryKey;
        product.updatePublicKey = fixtures::TestPublicKey();
        return ReleaseTrust::Of(product);
    }
    fs::path ProgramPath() const override { return program_; }
    FetchPolicy UpdateFetchPolicy() const override { return policy; }

    Strings calls;
    int sessionsReady = 0;
    // Public, so that a test can change the number of attempts or put in its own stop token before
    // the check starts. The empty last value is a stop token that no one can trigger.
    FetchPolicy policy{10, 1ms, 5, {}};

  private:
    QString infoUrl_;
    fs::path program_;
};

// Runs the check once for each version item, always with a program file that does not exist. An
// update is thus recognised by its failed copy, and no case goes as far as starting something.
TEST(UpdateCheck, UpdatesOnlyForANewerServerVersion) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    struct Case {
        std::string item;
        bool updates;
        Strings logged;
    };
    // 34309 updates and 34308 does not, so the running version itself is not newer. 9999 would
    // beat 34308 as text but is the smaller number. 1.0.1 wins in its third part, while a 2
    // without dots brings no update.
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
        // Each case has its own file name, so no case can be answered with the file of the one
        // before.
        const std::string name = "/Info" + std::to_string(++number) + ".ini";
        // substr(1) drops the leading slash. Joining a path with "/Info1.ini" would discard the
        // www folder and give just /Info1.ini.
        SignedInfo(scene.www() / name.substr(1), InfoFile(c.item, ""));
        // No program file: an update gets as far as copying it, and fails there.
        RecordingHost host(QString::fromStdString(scene.url(name)), scene.app() / "Missing");
        fixtures::LogCapture log;

        EXPECT_FALSE(update_check_thread(host));

        if (c.updates) {
            // The order matters: the user is told of the new version before the copy is tried, and
            // of the failure after it.
            EXPECT_EQ(host.calls, (Strings{kNeedsUpdate, kCheckFailed}));
            EXPECT_EQ(log.lines(), (Strings{"E:该版本需要自更新...", "E:CopyFile failed"}));
            EXPECT_EQ(host.sessionsReady, 0);
        } else {
            // A version item that is missing or malformed is logged but does not fail the check:
            // the session becomes ready as it does for a version that is not newer.
            EXPECT_EQ(host.calls, Strings{});
            EXPECT_EQ(log.lines(), c.logged);
            EXPECT_EQ(host.sessionsReady, 1);
        }
    }
}

// The check copies the program to its own name plus .bin and hands over to that copy. An earlier
// copy that is read-only must stop the update; a writable one is overwritten.
TEST(UpdateCheck, LeftoverCopyIsReplacedUnlessReadOnly) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    SignedInfo(scene.www() / "Info.ini", InfoFile("DownLoaderVersion=1.0.0.34309;", ""));
    // The content is plain text, so the copy succeeds and the later start of it fails. Both steps
    // are tested with one file.
    const fs::path program = scene.app() / "NotAProgram";
    const fs::path copy = program.string() + ".bin";
    fixtures::WriteFile(program, "the program file, which cannot be started");
    fixtures::WriteFile(copy, "a copy left by an earlier update");
    ::chmod(copy.c_str(), 0444);
    RecordingHost host(QString::fromStdString(scene.url("/Info.ini")), program);
    fixtures::LogCapture log;

    EXPECT_FALSE(update_check_thread(host));
    EXPECT_EQ(log.lines().back(), "E:CopyFile failed");
    // A failed copy leaves the old content whole instead of emptying or cutting the file.
    EXPECT_EQ(fixtures::ReadFile(copy), "a copy left by an earlier update");

    ::chmod(copy.c_str(), 0644);
    // A successful check starts nothing itself. It returns what to start, and the caller passes
    // that to StartSuccessor.
    const std::optional<Handover> handover = update_check_thread(host);
    ASSERT_TRUE(handover);
    EXPECT_EQ(handover->program, copy);
    EXPECT_EQ(handover->commandLine, "bin_start;");
    // The leftover's text was longer than nothing and different, so equality shows a complete
    // overwrite.
    EXPECT_EQ(fixtures::ReadFile(copy), fixtures::ReadFile(program));
    EXPECT_EQ(host.calls.back(), kNeedsUpdate);
    // The copy is no program: the check fails instead of the end.
    EXPECT_FALSE(StartSuccessor(*handover));
    // The failed start reaches the host through the hand-over's callback, after
    // update_check_thread has returned. The host must therefore live as long as the hand-over
    // does.
    EXPECT_EQ(log.lines().back(), "E:CreateProcess failed");
    EXPECT_EQ(host.calls.back(), kCheckFailed);
    // The session is not made ready on this path; the host only hears of the failure.
    EXPECT_EQ(host.sessionsReady, 0);
}

// A hand-over ends the process, unless its program cannot be started and it says to go on.
TEST(Handover, EndsUnlessItsProgramCannotStartAndItSaysToGoOn) {
    fixtures::ScratchFolder folder;
    const fs::path notAProgram = folder / "NotAProgram";
    fixtures::WriteFile(notAProgram, "text");
    int notStarted = 0;
    // Counts its calls, which separates being told of a failed start from the return value.
    const auto goOn = [&] { ++notStarted; };
    struct Case {
        const char* what;
        Handover handover;
        bool ends;
    };
    // The fields are the program, its command line and what to do when it cannot be started. The
    // last two cases differ only in that callback: with it the process goes on, without it the
    // process ends although nothing was started.
    const Case cases[] = {
        {"nothing to start", {{}, "", goOn}, true},
        {"a program that starts", {"/bin/true", "", goOn}, true},
        {"one that cannot, going on then", {notAProgram, "", goOn}, false},
        {"one that cannot, ending all the same", {notAProgram, "", {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notStarted = 0;
        EXPECT_EQ(StartSuccessor(c.handover), c.ends);
        // The callback runs once when the start fails and not at all otherwise. In the case
        // without a callback the count stays 0 as well.
        EXPECT_EQ(notStarted, c.ends ? 0 : 1);
    }
}

TEST(UpdateCheck, UnreachableInformationFileFailsTheCheckAfterTheAttemptsOfItsPolicy) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    RecordingHost host(QString::fromStdString(scene.url("/Absent.ini")), scene.app() / "Missing");
    // Differs from the default policy, so the four requests counted below can only come from this
    // setting.
    host.policy.attempts = 4;

    EXPECT_FALSE(update_check_thread(host));

    // The failure is reported once, after the last attempt, and not once for each of them.
    EXPECT_EQ(host.calls, Strings{kCheckFailed});
    EXPECT_EQ(host.sessionsReady, 0);
    const Strings requests = Lines(scene.nginx().accessLog());
    // The access log has one line per request, with the path and the status. Four equal lines also
    // show that the signature is not asked for when the file itself is missing.
    EXPECT_EQ(requests, Strings(4, "/Absent.ini 404"));
    EXPECT_EQ(scene.TempLeftovers(), Strings{});
}

// Closing the program during the check: no failure shown, no session.
TEST(UpdateCheck, StopEndsTheCheckQuietly) {
    ProductScene scene;
    fixtures::FaultHttpServer server("Files=1;\n");
    // The reply is held back before its first byte, which keeps the check waiting inside the fetch
    // when the stop comes.
    server.SetReplies({Reply{.stopAfter = 0, .stall = true}});
    RecordingHost host(QString::fromStdString(server.url("/Info.ini")), scene.app() / "Missing");
    std::stop_source closing;
    host.policy = FetchPolicy{10, 3000ms, 60, closing.get_token()};
    std::optional<Handover> handover;
    // The check blocks, so it needs its own thread. handover is written there and read here only
    // after join, which makes the access ordered.
    std::thread check([&] { handover = update_check_thread(host); });
    ASSERT_TRUE(WaitFor([&] { return Asked(server, "/Info.ini"); }));
    const auto asked = Clock::now();

    closing.request_stop();
    check.join();

    // The policy holds 3000 ms and the check has to end within one second, so the stop must
    // interrupt the fetch and not merely be noticed at its next pause.
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_FALSE(handover);
    // The host hears nothing, not even a failure, because the user is closing the program.
    EXPECT_EQ(host.calls, Strings{});
    EXPECT_EQ(host.sessionsReady, 0);
    EXPECT_EQ(scene.TempLeftovers(), Strings{});
}

// Closed after the check found a newer version, before the copy is made: nothing is started.
TEST(UpdateCheck, StopAfterTheCheckMakesNoCopy) {
    ProductScene scene;
    ASSERT_TRUE(scene.nginx().running()) << scene.nginx().errorLog();
    SignedInfo(scene.www() / "Info.ini", InfoFile("DownLoaderVersion=1.0.0.34309;", ""));
    const fs::path program = scene.app() / "NotAProgram";
    fixtures::WriteFile(program, "the program file");
    // Requests the stop from inside ProgramVersion, which the check calls to compare versions.
    // This places the stop after the fetch and before the copy without depending on timing.
    class ClosedDuringTheComparison : public RecordingHost {
      public:
        using RecordingHost::RecordingHost;
        QString ProgramVersion() const override {
            closing.request_stop();
            return RecordingHost::ProgramVersion();
        }
        // ProgramVersion is const, so the stop source has to be mutable to be triggered there.
        mutable std::stop_source closing;
    } host(QString::fromStdString(scene.url("/Info.ini")), program);
    // The token comes from a member of the host, so it can only be set once the host exists.
    host.policy.stop = host.closing.get_token();

    EXPECT_FALSE(update_check_thread(host));

    // Not even the news of a newer version is shown, although the comparison found one.
    EXPECT_EQ(host.calls, Strings{});
    EXPECT_FALSE(fs::exists(program.string() + ".bin"));
}

// self_update_thread runs in the .bin copy and works on the program whose name is the copy's
// without .bin, here Gone. Moving that file aside fails because it is not there, and the update
// ends with the failure status and without creating it.
TEST(SelfUpdate, MissingProgramFileCannotBeMovedAside) {
    ProductScene scene;
    RecordingHost host(QString(), scene.app() / "Gone.bin");
    fixtures::LogCapture log;

    EXPECT_FALSE(self_update_thread(host));

    EXPECT_EQ(host.calls, (Strings{kDownloading, kDownloadFailed}));
    EXPECT_EQ(log.lines(), Strings{"E:MoveFile failed!"});
    EXPECT_FALSE(fs::exists(scene.app() / "Gone"));
}

// The three-process dance with real processes: the player plays the downloader, nginx the
// product server.
class SelfUpdateDance : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(scene_->nginx().running()) << scene_->nginx().errorLog();
        // Both programs are kept in memory, to be served, altered and compared with the installed
        // file at the end.
        oldProgram_ = fixtures::ReadFile(PLAYER_OLD);
        newProgram_ = fixtures::ReadFile(PLAYER_NEW);
        fs::copy_file(PLAYER_OLD, program());
        ::setenv("TW_PLAYER_RECORD", record().c_str(), 1);
        ::setenv("TW_PLAYER_INFO_URL", scene_->url("/Info.ini").c_str(), 1);
        ::setenv("TW_PLAYER_PUBLIC_KEY", fixtures::TestPublicKey().c_str(), 1);
        ::setenv("TW_PLAYER_PAUSE_MS", "1", 1);
        ::setenv("TW_PLAYER_CAME_UP_MS", "3000", 1);
        // Variables set by an earlier test or row are still set in this process and would reach
        // the next player, so the optional ones are cleared here.
        for (const char* name : {"TW_PLAYER_BAD_BUILD", "TW_PLAYER_STOP_FILE", "TW_PLAYER_PIDS"}) {
            ::unsetenv(name);
        }
    }

    fs::path program() const { return scene_->app() / "TwPlayer"; }
    // Lies in the temporary folder, which is why the checks for leftovers expect record.txt and
    // nothing else.
    fs::path record() const { return scene_->temp() / "record.txt"; }
    fs::path served() const { return scene_->www() / "new/TwPlayer"; }
    std::string programUrl() const { return scene_->url("/new/TwPlayer"); }

    // A signed release r1 announcing 1.0.0.34309, with the newer player signed as that version.
    void ServeRelease() {
        SignedInfo(scene_->www() / "Info.ini",
                   InfoFile("DownLoaderVersion=1.0.0.34309;", programUrl()));
        fixtures::WriteFile(served(), newProgram_);
        Sign(served(), {.version = "1.0.0.34309"});
    }

    // Starts the program as a user would and waits until its own process ends.
    void StartAsAUserWould() const {
        // Only the first process is a child of this one and waited for. The copy and the new
        // program go on after it has ended.
        platform::ProcessId first = 0;
        EXPECT_EQ(platform::StartProgram(program(), "", &first), 0);
        ::waitpid(first, nullptr, 0);
    }

    // Starts the program and waits until the last process of the dance ends.
    Strings Dance() {
        // Runs the whole chain and returns the record. A record left by an earlier run already
        // ends with "end" and would stop the wait at once, so it has to be removed before another
        // call.
        StartAsAUserWould();
        Strings lines;
        // The result is not checked: if the time runs out, the lines so far are returned and the
        // caller's checks fail with them printed.
        WaitFor(
            [&] {
                lines = Lines(fixtures::ReadFile(record()));
                return !lines.empty() && lines.back() == "end";
            },
            100s);
        return lines;
    }

    int ProgramFetches() const {
        // Counts complete answers for the program itself. Its signature has another path, and a
        // 404 another status, so neither adds to the count.
        const Strings requests = Lines(scene_->nginx().accessLog());
        return static_cast<int>(std::count(requests.begin(), requests.end(), "/new/TwPlayer 200"));
    }

    bool Executable(const fs::path& path) const {
        struct stat info {};
        // A missing file counts as not executable, since stat fails and && stops there.
        return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    }

    Strings AppFiles() const {
        Strings names;
        for (const auto& entry : fs::directory_iterator(scene_->app())) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted because a directory is listed in no particular order, while the tests compare
        // whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Held by pointer so that a test with many rows can replace the whole scene between them.
    std::unique_ptr<ProductScene> scene_ = std::make_unique<ProductScene>();
    std::string oldProgram_;
    std::string newProgram_;
};

// Looks for a part of a line, since the recorded lines also hold text the tests do not fix.
bool Has(const Strings& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

// Joins the chosen lines by index from 0, each with its line end. {0, 2, 1, 3} swaps the two
// middle lines of a signature file.
std::string SignatureLines(const std::string& text, std::initializer_list<int> order) {
    Strings lines = Lines(text);
    std::string out;
    for (int index : order) {
        out += lines[static_cast<size_t>(index)] + "\n";
    }
    return out;
}

// Each attack on the update, and what the player's processes did about it: the newer program
// installed and running, or the old one kept (or put back) and started with "updateFailed;start",
// with the refusal logged.
TEST_F(SelfUpdateDance, EachAttackOnTheUpdateIsRefused) {
    const std::string sig = "/new/TwPlayer.minisig";
    // arrange turns the good release into the attack. logged must name the right reason, so that a
    // row cannot pass because something else went wrong.
    struct Row {
        const char* attack;
        std::function<void(SelfUpdateDance&)> arrange;  // after ServeRelease()
        bool installs;
        std::string logged;       // a part of the refusal's log line
        bool checkFails = false;  // refused by the old program's check: no copy, no fetch
    };
    // Rewrites the signature file of the served program through f and leaves the program alone.
    const auto edit = [](SelfUpdateDance& t, const std::function<std::string(std::string)>& f) {
        const fs::path file = t.served().string() + ".minisig";
        fixtures::WriteFile(file, f(fixtures::ReadFile(file)));
    };
    // Rows that begin with "none" are the controls and must install; without them a player that
    // refused everything would pass. The others alter one thing in an otherwise valid release.
    const std::vector<Row> rows{
        {"none: a signed newer release", [](SelfUpdateDance&) {}, true, ""},
        {"rollback: an older build, signed as what it is, announced as newer",
         [](SelfUpdateDance& t) {
             // The signature is valid for these bytes and this version. Only the comparison with
             // the announced version can refuse it.
             fixtures::WriteFile(t.served(), t.oldProgram_);
             Sign(t.served(), {.version = "1.0.0.34000"});
         },
         false, "signed as version 1.0.0.34000, not the announced 1.0.0.34309"},
        {"rollback: the running version announced and signed as newer",
         [](SelfUpdateDance& t) {
             // 1.0.0.34308.1 is above the running 1.0.0.34308, so the check lets the update begin.
             // The program is signed as 1.0.0.34308, and the mismatch is found after the fetch.
             fixtures::WriteFile(t.served(), t.oldProgram_);
             SignedInfo(t.scene_->www() / "Info.ini",
                        InfoFile("DownLoaderVersion=1.0.0.34308.1;", t.programUrl()));
             Sign(t.served(), {.version = "1.0.0.34308"});
         },
         false, "signed as version 1.0.0.34308, not the announced 1.0.0.34308.1"},
        {"mix-and-match: the program of another release",
         [](SelfUpdateDance& t) { Sign(t.served(), {.release = "r0", .version = "1.0.0.34309"}); },
         false, "signed for release r0, not the accepted release r1"},
        {"mix-and-match: a signature made for another file",
         [](SelfUpdateDance& t) {
             // The key, the release and the version all fit; the signed name is the only thing
             // wrong.
             Sign(t.served(), {.version = "1.0.0.34309", .name = "TwPlayerTool"});
         },
         false, "signed for another file, not TwPlayer"},
        {"mix-and-match: another product's release signed with the same key",
         [](SelfUpdateDance& t) {
             Sign(t.served(), {.product = "TwOtherGame", .version = "1.0.0.34309"});
         },
         false, "signed for another product, not TwPlayer"},
        {"wrong key",
         [](SelfUpdateDance& t) {
             // The signed statements are those of the good release, made with a key the player
             // does not know.
             fixtures::SignRelease(t.served(), {.product = kProduct, .version = "1.0.0.34309"},
                                   minisign::SecretKey::Generate());
         },
         false, "which is not a trusted key"},
        {"none: two keys, signed with the new one of a rotation",
         [](SelfUpdateDance& t) {
             // Both files are signed with the new key alone, and the player is given the old and
             // the new one. The update can only succeed if the second key in the list is used.
             const auto next = minisign::SecretKey::Generate();
             fixtures::SignRelease(t.served(), {.product = kProduct, .version = "1.0.0.34309"},
                                   next);
             fixtures::SignRelease(t.scene_->www() / "Info.ini", {.product = kProduct}, next);
             ::setenv("TW_PLAYER_PUBLIC_KEY",
                      (fixtures::TestPublicKey() + "," + next.publicKey().ToBase64()).c_str(), 1);
         },
         true, ""},
        {"a truncated .minisig",
         [&](SelfUpdateDance& t) {
             // Cuts the end of the last line and its line end with it.
             edit(t, [](std::string text) { return text.substr(0, text.size() - 20); });
         },
         false, "the signature file is truncated"},
        {"an oversized .minisig",
         [&](SelfUpdateDance& t) {
             edit(t, [](std::string text) { return text + std::string(5000, '#') + "\n"; });
         },
         // Refused by the fetch's bound before the reader sees it.
         false, "its signature could not be fetched (9534)"},
        {"a reordered .minisig",
         [&](SelfUpdateDance& t) {
             edit(t, [](std::string text) { return SignatureLines(text, {0, 2, 1, 3}); });
         },
         false, "the second line of the signature file is not a signature"},
        {"none: the untrusted comment edited",
         [&](SelfUpdateDance& t) {
             edit(t, [](std::string text) {
                 text.replace(0, text.find('\n'), "untrusted comment: edited on the way");
                 return text;
             });
         },
         true, ""},
        {"the trusted comment edited",
         [&](SelfUpdateDance& t) {
             edit(t, [](std::string text) {
                 // Both texts have 19 characters, so the file keeps its form and only the
                 // signature over the trusted comment can tell.
                 text.replace(text.find("version=1.0.0.34309"), 19, "version=1.0.0.34399");
                 return text;
             });
         },
         false, "the trusted comment's signature does not verify"},
        {"the program's signature missing",
         [](SelfUpdateDance& t) { fs::remove(t.served().string() + ".minisig"); }, false,
         "its signature could not be fetched (404)"},
        {"a program changed after signing",
         [](SelfUpdateDance& t) { fixtures::WriteFile(t.served(), t.newProgram_ + "tampered"); },
         false, "the file's signature does not verify"},
        {"replay: an information file older than the newest one taken",
         [](SelfUpdateDance&) { ReleaseRecord(kRegistryKey).AcceptRelease(UnixNow() + 60, "r2"); },
         false, "an old file replayed", true},
        {"freeze: an information file signed longer ago than infoMaxAgeDays",
         [](SelfUpdateDance& t) {
             // The information file is signed anew with a time two days back (172800 seconds), so
             // its signature is valid and only its age is wrong.
             Sign(t.scene_->www() / "Info.ini", {.time = UnixNow() - 2 * 24 * 3600});
         },
         false, "the server may be frozen on an old release", true},
        {"an unsigned information file",
         [](SelfUpdateDance& t) { fs::remove(t.scene_->www() / "Info.ini.minisig"); }, false,
         "its signature could not be fetched (404)", true},
        {"a bad build that exits at once",
         [](SelfUpdateDance&) { ::setenv("TW_PLAYER_BAD_BUILD", "exit", 1); }, false,
         "The new program ended before it came up: the old one is put back."},
        {"a bad build that hangs",
         [](SelfUpdateDance&) { ::setenv("TW_PLAYER_BAD_BUILD", "hang", 1); }, false,
         "The new program did not come up within 3000 ms: the old one is put back."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attack);
        // The old scene must be gone before the new one is made. Assigning directly would build
        // the new one first: it would take the old scene's folder for the previous TMPDIR, and the
        // old destructor would then overwrite the TMPDIR just set.
        scene_.reset();
        scene_ = std::make_unique<ProductScene>();
        // GoogleTest calls SetUp once per test, not per row. Calling it again copies the old
        // program into the new scene and clears the variables the row before may have set.
        SetUp();
        ServeRelease();
        // Runs last, so it can change files and variables that SetUp and ServeRelease have put in
        // place.
        row.arrange(*this);

        const Strings lines = Dance();

        // Compared as a truth value, so a failure does not print two whole programs.
        EXPECT_EQ(fixtures::ReadFile(program()) == newProgram_, row.installs);
        EXPECT_TRUE(Executable(program()));
        if (row.installs) {
            // The blank after the version keeps a longer version such as 1.0.0.343091 from
            // matching.
            EXPECT_TRUE(Has(lines, "start TwPlayer 1.0.0.34309 "))
                << ::testing::PrintToString(lines);
            // The program that was moved aside stays beside the new one as .bak.
            EXPECT_TRUE(fixtures::ReadFile(program().string() + ".bak") == oldProgram_);
        } else if (row.checkFails) {
            EXPECT_TRUE(Has(lines, row.logged)) << ::testing::PrintToString(lines);
            EXPECT_TRUE(Has(lines, kCheckFailed));
            // No .bin file: the refusal came before the program was copied.
            EXPECT_EQ(AppFiles(), Strings{"TwPlayer"});
            EXPECT_EQ(ProgramFetches(), 0);
        } else {
            EXPECT_TRUE(Has(lines, row.logged)) << ::testing::PrintToString(lines);
            EXPECT_TRUE(Has(lines, "start TwPlayer 1.0.0.34308 updateFailed;start"));
            // The copy remains, but no .bak does: the old program was put back under its own name
            // or never left it.
            EXPECT_EQ(AppFiles(), (Strings{"TwPlayer", "TwPlayer.bin"}));
        }
        // Holds for each outcome: partial downloads and fetched signatures are gone from the
        // temporary folder.
        EXPECT_EQ(scene_->TempLeftovers(), Strings{"record.txt"});
    }
}

// A server that always announces a higher version than the one it serves: one fetch of the
// program per hour, whatever the player does.
TEST_F(SelfUpdateDance, NoUpdateLoop) {
    ServeRelease();
    fixtures::WriteFile(served(), oldProgram_);  // a build that says it is 1.0.0.34308
    // Signed as the announced version, so the update is accepted and installed. The installed
    // build still reports 1.0.0.34308 and finds the server newer at its next check.
    Sign(served(), {.version = "1.0.0.34309"});

    const Strings first = Dance();
    EXPECT_TRUE(Has(first, "start TwPlayer 1.0.0.34308 ")) << ::testing::PrintToString(first);
    EXPECT_EQ(ProgramFetches(), 1);
    // Each start finds the newer version announced again. The recorded attempt has to stop it
    // before the copy is made.
    for (int start = 0; start < 3; ++start) {
        // Without this, Dance would find the "end" of the last run and return at once.
        fs::remove(record());
        const Strings again = Dance();
        EXPECT_TRUE(Has(again, "was tried less than an hour ago: no update now."))
            << ::testing::PrintToString(again);
        EXPECT_TRUE(Has(again, kCheckFailed));
    }
    // Still the one fetch from the first start, as the access log runs on through the whole scene.
    EXPECT_EQ(ProgramFetches(), 1);
    // An hour later it may try again.
    ReleaseRecord(kRegistryKey).RecordUpdate("1.0.0.34309", UnixNow() - 3601);
    // The attempt was just set back by 3601 seconds, one more than an hour, so the next start
    // fetches again and the count goes to two.
    fs::remove(record());
    Dance();
    EXPECT_EQ(ProgramFetches(), 2);
}

// A termination signal while the copy waits for the new program: the swap is undone before the
// copy ends, and nothing more is started.
TEST_F(SelfUpdateDance, TerminationDuringTheSwapUndoesIt) {
    ServeRelease();
    ::setenv("TW_PLAYER_BAD_BUILD", "hang", 1);
    ::setenv("TW_PLAYER_CAME_UP_MS", "60000", 1);
    // Kept in the scene's root and not in the temporary folder, whose content other checks list.
    const fs::path pids = scene_->root() / "pids";
    ::setenv("TW_PLAYER_PIDS", pids.c_str(), 1);
    StartAsAUserWould();
    // Three lines mean that the first program, the copy and the new program have all started. The
    // copy may wait 60 seconds for the hanging one, longer than the 30 allowed here, so it is
    // still waiting when the signal comes.
    ASSERT_TRUE(WaitFor([&] { return Lines(fixtures::ReadFile(pids)).size() == 3; }, 30s));
    const Strings started = Lines(fixtures::ReadFile(pids));
    ASSERT_TRUE(started[1].starts_with("TwPlayer.bin "));
    // Each line is a name, a blank and a process id. In "TwPlayer.bin 4321" the blank is at 12,
    // and the text from 13 on gives 4321.
    const pid_t copy = std::stoi(started[1].substr(started[1].find(' ') + 1));
    const pid_t hung = std::stoi(started[2].substr(started[2].find(' ') + 1));

    ASSERT_EQ(::kill(copy, SIGTERM), 0);
    // Signal 0 delivers nothing and only asks whether the process exists, so a result other than 0
    // means it has ended.
    ASSERT_TRUE(WaitFor([&] { return ::kill(copy, 0) != 0; }, 30s));

    EXPECT_TRUE(fixtures::ReadFile(program()) == oldProgram_);
    // The copy must end the program it started before it goes; otherwise the hung one would run on
    // after its file was replaced.
    EXPECT_NE(::kill(hung, 0), 0);
    const Strings lines = Lines(fixtures::ReadFile(record()));
    EXPECT_TRUE(Has(lines, "Asked to end before the new program came up"));
    // An undone swap would normally start the old program with this command line. After a
    // termination signal it must not.
    EXPECT_FALSE(Has(lines, "updateFailed;start"));
    // Held off the copy's own clean end (its watch) until the swap was undone.
    EXPECT_FALSE(Has(lines, "signal 15"));
}

// The copy's program fetch ended by the window closing or by a termination signal (which ends
// the host): the update ends quietly, nothing is started and nothing of it is left.
enum class EndOfTheCopy { WindowClosed, Signal };

class EndDuringTheProgramFetch : public SelfUpdateDance,
                                 public ::testing::WithParamInterface<EndOfTheCopy> {};

TEST_P(EndDuringTheProgramFetch, EndsTheUpdateQuietly) {
    // Used in place of the scene's nginx, because the program's reply has to stall.
    fixtures::FaultHttpServer server("");
    // This file is there to be signed and is not served to the player, which gets its addresses
    // from the other server.
    fixtures::WriteFile(served(), newProgram_);
    Sign(served(), {.version = "1.0.0.34309"});
    server.AddResource("/new/TwPlayer", newProgram_, {Reply{.stopAfter = 0, .stall = true}});
    const std::string info =
        InfoFile("DownLoaderVersion=1.0.0.34309;", server.url("/new/TwPlayer"));
    // Signed on disk and then served from memory, so the served text and signature have to come
    // from the same file.
    const fs::path infoFile = scene_->root() / "Info.ini";
    SignedInfo(infoFile, info);
    server.AddResource("/Info.ini", info);
    server.AddResource("/Info.ini.minisig", fixtures::ReadFile(infoFile.string() + ".minisig"));
    ::setenv("TW_PLAYER_INFO_URL", server.url("/Info.ini").c_str(), 1);
    const fs::path stopFile = scene_->root() / "stop";
    ::setenv("TW_PLAYER_STOP_FILE", stopFile.c_str(), 1);
    const fs::path pids = scene_->root() / "pids";
    ::setenv("TW_PLAYER_PIDS", pids.c_str(), 1);

    StartAsAUserWould();
    // From here on the copy is inside the program fetch, which cannot finish by itself because the
    // reply stalls.
    ASSERT_TRUE(WaitFor([&] { return Asked(server, "/new/TwPlayer"); }));
    const auto closed = Clock::now();
    if (GetParam() == EndOfTheCopy::WindowClosed) {
        // Only the file's appearance counts, so it is left empty. The player takes it as the
        // closing of its window.
        fixtures::WriteFile(stopFile, "");
    } else {
        const Strings started = Lines(fixtures::ReadFile(pids));
        // The first program and the copy. A third line would mean that the new program had been
        // started already.
        ASSERT_EQ(started.size(), 2u);
        ASSERT_TRUE(started[1].starts_with("TwPlayer.bin "));
        ASSERT_EQ(::kill(std::stoi(started[1].substr(started[1].find(' ') + 1)), SIGTERM), 0);
    }
    ASSERT_TRUE(WaitFor([&] {
        const Strings lines = Lines(fixtures::ReadFile(record()));
        return !lines.empty() && lines.back() == "end";
    }));

    // Measured from the moment the fetch was seen, so it covers both the reaction to the end and
    // the clean-up.
    EXPECT_LT(Clock::now() - closed, 1s);
    const Strings lines = Lines(fixtures::ReadFile(record()));
    // The signal is recorded in its own case only, which shows that the two cases really take
    // different ways to the same end.
    EXPECT_EQ(Has(lines, "signal 15"), GetParam() == EndOfTheCopy::Signal);
    EXPECT_FALSE(Has(lines, "updateFailed"));
    EXPECT_TRUE(fixtures::ReadFile(program()) == oldProgram_);
    // No .bak and no hidden download file: the program was either not moved or moved back.
    EXPECT_EQ(AppFiles(), (Strings{"TwPlayer", "TwPlayer.bin"}));
    EXPECT_EQ(scene_->TempLeftovers(), Strings{"record.txt"});
}

// Names the two runs after the way they end, so a failure shows which one it was instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Ways, EndDuringTheProgramFetch,
                         ::testing::Values(EndOfTheCopy::WindowClosed, EndOfTheCopy::Signal),
                         [](const auto& test) {
                             return test.param == EndOfTheCopy::Signal ? "Signal" : "WindowClosed";
                         });

// A kill during the self-update leaves its hidden file beside the program; the next start
// removes it once it is a few minutes old, and nothing else.
TEST(StaleUpdateFiles, AreRemovedOnceOld) {
    fixtures::ScratchFolder folder;
    const fs::path program = folder / "tw-download";
    fixtures::WriteFile(program, "program");
    // Only the first two have the full form: a dot, the program's name, a dot and six characters.
    // The others have too few characters, another program's name or no such form.
    for (const char* name : {".tw-download.a1B2c3", ".tw-download.Zz9Yy8", ".tw-download.short",
                             ".other.a1B2c3", ".values"}) {
        fixtures::WriteFile(folder / name, "x");
    }
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    // The second file of the right form is not aged, so it stands for an update still in progress.
    // The two with wrong names are made old, so that only their names can save them.
    fs::last_write_time(folder / ".tw-download.a1B2c3", old);
    fs::last_write_time(folder / ".tw-download.short", old);
    fs::last_write_time(folder / ".other.a1B2c3", old);

    RemoveStaleUpdateFiles(program);

    Strings left;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        left.push_back(entry.path().filename().string());
    }
    // Only .tw-download.a1B2c3 is missing from the expected list, being the one file that has both
    // the right form and the age.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Strings{".other.a1B2c3", ".tw-download.Zz9Yy8", ".tw-download.short",
                             ".values", "tw-download"}));
}

}  // namespace
