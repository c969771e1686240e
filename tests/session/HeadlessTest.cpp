// The headless program of the demo product, run as a person on a machine without a desktop
// would: the whole package from a local product server, and its exit statuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "PackageServer.h"
#include "ProgramRun.h"
#include "ResumeFile.h"
#include "ScratchFolder.h"
#include "SmallVolume.h"
#include "platform/RegistryKey.h"
#include "platform/SingleInstanceLock.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr uint16_t kDemoPort = 18238;  // the demo product's server

struct Outcome {
    int status = -1;
    Strings lines;
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// What under `folder` the group or others may read, write or enter (a link's own mode means
// nothing).
Strings OpenToOthers(const fs::path& folder) {
    Strings open;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && !S_ISLNK(info.st_mode) &&
            (info.st_mode & 077) != 0) {
            open.push_back(entry.path().string());
        }
    }
    return open;
}

class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"config", "tmp", "data", "runtime", "home"}) {
            fixtures::MakePrivateFolder(scratch_ / folder);
        }
        // The same places for the program and for what the test reads back.
        ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (scratch_ / "runtime").c_str(), 1);
        // No login manager of the machine's hears the runs.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    }

    void Serve(fixtures::PackageServer::Options options) {
        options.port = kDemoPort;
        options.prefix = "/demo";
        options.infoName = "DemoDownloaderInfo.ini";
        server_ = std::make_unique<fixtures::PackageServer>(std::move(options));
        ASSERT_EQ(server_->error(), "");
    }

    static fixtures::PackageServer::Options Files(std::vector<std::string> names,
                                                  uint64_t size = 2u << 20) {
        fixtures::PackageServer::Options options;
        for (auto& name : names) {
            options.files.push_back({std::move(name), size});
        }
        return options;
    }

    Outcome RunHeadless(const std::vector<std::string>& arguments) {
        const fs::path out = scratch_ / "stdout";
        std::string command = "env HOME=" + (scratch_ / "home").string() +
                              " TMPDIR=" + (scratch_ / "tmp").string() +
                              " XDG_DATA_HOME=" + (scratch_ / "data").string() +
                              " timeout --signal=KILL 120 " HEADLESS_DEMO;
        for (const auto& argument : arguments) {
            command += " '" + argument + "'";
        }
        command += " > " + out.string() + " 2> " + (scratch_ / "stderr").string();
        Outcome run;
        const int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream lines(fixtures::ReadFile(out));
        for (std::string line; std::getline(lines, line);) {
            run.lines.push_back(line);
        }
        return run;
    }

    std::string Dump(const Outcome& run) const {
        std::string text = "exit " + std::to_string(run.status) + "\n";
        for (const auto& line : run.lines) {
            text += line + "\n";
        }
        return text + fixtures::ReadFile(scratch_ / "stderr").substr(0, 4000);
    }

    fs::path SaveFolder() const { return scratch_ / "save"; }

    fixtures::ScratchFolder scratch_;
    std::unique_ptr<fixtures::PackageServer> server_;
};

TEST_F(Headless, DownloadsTheDemoPackageEndToEnd) {
    auto options = Files({"data1.pak", "data2.pak", "setup.exe"});
    // A newer program announced: only its file's address matters here.
    const fs::path program = scratch_ / "tw-download";
    fixtures::WriteFile(program, "never run\n");
    options.releaseArguments = {"--downloader", program.string(), "--downloader-version",
                                "1.0.0.99999"};
    Serve(options);
    const Outcome run = RunHeadless({"--save-folder", SaveFolder().string(), "--timings"});
    ASSERT_EQ(run.status, 0) << Dump(run);
    for (const char* name : {"data1.pak", "data2.pak", "setup.exe"}) {
        EXPECT_TRUE(fixtures::ReadFile(SaveFolder() / name) ==
                    fixtures::ReadFile(server_->payload(name)))
            << name;
    }
    // A newer downloader is told, never installed.
    EXPECT_TRUE(run.Has("newer downloader: 1.0.0.99999 at " +
                        server_->url(server_->releasePath("tw-download")) + " (not installed)"))
        << Dump(run);
    EXPECT_FALSE(fs::exists(HEADLESS_DEMO ".bin"));
    int results = 0;
    for (const auto& line : run.lines) {
        results += line.rfind("result: ", 0) == 0;
    }
    EXPECT_EQ(results, 3) << Dump(run);
    // The kit's own moment of each file's completion, before the poll that notices it.
    EXPECT_EQ(
        std::count_if(run.lines.begin(), run.lines.end(),
                      [](const std::string& line) { return line.rfind("complete: ", 0) == 0; }),
        3)
        << Dump(run);
    const auto last = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
        return line.rfind("result: 3 Demo Vale安装包下载成功 ", 0) == 0;
    });
    ASSERT_NE(last, run.lines.end()) << Dump(run);
    EXPECT_NE(last->find((SaveFolder() / "setup.exe").string()), std::string::npos);
    EXPECT_NE(std::find_if(run.lines.begin(), run.lines.end(),
                           [](const std::string& line) { return line.rfind("poll: ", 0) == 0; }),
              run.lines.end());
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0, 3, 3, 4}));
    // The folder is remembered as the folder chooser remembers it.
    std::optional<platform::RegistryKey> key;
    ASSERT_FALSE(
        platform::RegistryKey::Open(QStringLiteral("Software\\Tarrowen\\TwDemoDownloader"), key));
    ASSERT_TRUE(key);
    const auto stored = key->Query("DownPath");
    ASSERT_TRUE(stored);
    const QString folder = QString::fromStdString(SaveFolder().string());
    EXPECT_EQ(stored->bytes.size(), size_t(folder.size()) * 2);
    // What it made in its own places (settings, logs, archives, torrents, resume files, the peer
    // log, the lock) is the user's alone.
    for (const char* own : {"config", "tmp", "data", "runtime"}) {
        EXPECT_EQ(OpenToOthers(scratch_ / own), Strings{}) << own;
    }
}

TEST_F(Headless, FailedFileExitsWithOne) {
    auto options = Files({"data1.pak", "data2.pak"});
    options.seeders = false;
    Serve(options);
    fixtures::WriteFile(server_->archive("data2.pak").string() + ".minisig", std::string(64, 'x'));
    const Outcome run = RunHeadless(
        {"--save-folder", SaveFolder().string(), "--fetch-attempts", "1", "--fetch-pause", "0"});
    EXPECT_EQ(run.status, 1) << Dump(run);
    EXPECT_TRUE(run.Has("status: 失败...")) << Dump(run);
    EXPECT_TRUE(run.Has("end: a file failed")) << Dump(run);
}

TEST_F(Headless, TooLittleSpaceExitsWithTwo) {
    fixtures::SmallVolume small(scratch_ / "small", 8u << 20);
    if (!small.error().empty()) {
        GTEST_SKIP() << "no small volume here: " << small.error();
    }
    auto options = Files({"data1.pak"}, 4u << 20);
    options.seeders = false;  // the web seed alone, slow enough for a poll to see it downloading
    options.nginxExtra = "limit_rate 256k;";
    Serve(options);
    const Outcome run = RunHeadless({"--save-folder", small.folder().string()});
    EXPECT_EQ(run.status, 2) << Dump(run);
    EXPECT_TRUE(run.Has("status: 空间不足, 请选择大于 64.00 MB 空间")) << Dump(run);
}

TEST_F(Headless, MissingInformationFileExitsWithThree) {
    const Outcome run = RunHeadless({"--fetch-attempts", "1", "--fetch-pause", "0"});
    EXPECT_EQ(run.status, 3) << Dump(run);
    EXPECT_TRUE(run.Has("status: 更新检查失败!")) << Dump(run);
}

TEST_F(Headless, KitThatCannotListenExitsWithFour) {
    Serve(Files({"data1.pak"}));
    std::vector<int> sockets;
    for (uint16_t port = 9005; port <= 9015; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
        ::listen(fd, 1);
        sockets.push_back(fd);
    }
    const Outcome run = RunHeadless({"--save-folder", SaveFolder().string()});
    EXPECT_EQ(run.status, 4) << Dump(run);
    EXPECT_TRUE(run.Has("end: the BitTorrent kit did not start")) << Dump(run);
    for (int fd : sockets) {
        ::close(fd);
    }
}

// SIGTERM, SIGINT and SIGHUP in the middle of a file end the run as its exit does: the resume file
// is saved whole, the report of an unfinished release goes out, and the status says a signal
// stopped it. The next run goes on from the resume file.
class HeadlessSignal : public Headless, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessSignal, EndsAsTheExitDoesAndTheNextRunGoesOn) {
    auto options = Files({"data1.pak"}, 4u << 20);
    options.seeders = false;  // the web seed alone, slow enough to be stopped half way
    options.nginxExtra = "limit_rate 512k;";
    Serve(options);
    const fs::path out = scratch_ / "signalled";
    fixtures::ProgramRun run(HEADLESS_DEMO, {"--save-folder", SaveFolder().string()}, out,
                             {{"HOME", (scratch_ / "home").string()},
                              {"TMPDIR", (scratch_ / "tmp").string()},
                              {"XDG_DATA_HOME", (scratch_ / "data").string()}});
    int percent = 0;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            std::istringstream lines(fixtures::ReadFile(out));
            for (std::string line; std::getline(lines, line);) {
                std::sscanf(line.c_str(), "progress: %d", &percent);
            }
            return percent >= 20;
        },
        std::chrono::seconds(60)))
        << fixtures::ReadFile(out);
    ASSERT_LT(percent, 80) << "nearly done before the signal; slow the web seed down";
    ASSERT_EQ(::kill(run.pid(), GetParam()), 0);
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 6) << fixtures::ReadFile(out);
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 2}));
    // Whole, with at least what was done when the signal came (pieces of 256 KiB of 16).
    const auto pieces = fixtures::ResumedPieces(scratch_ / "tmp/TwDemoProduct/data1.pak.twbt",
                                                server_->torrent("data1.pak"));
    ASSERT_TRUE(pieces) << "no whole resume file";
    EXPECT_GE(*pieces, static_cast<size_t>(percent * 16 / 100)) << percent << "%";

    const Outcome next = RunHeadless({"--save-folder", SaveFolder().string()});
    ASSERT_EQ(next.status, 0) << Dump(next);
    EXPECT_TRUE(fixtures::ReadFile(SaveFolder() / "data1.pak") ==
                fixtures::ReadFile(server_->payload("data1.pak")));
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

TEST_F(Headless, SecondCopyAndBadUsageAreRefused) {
    {
        const platform::SingleInstanceLock held("TwDemoDownloader_Mutex");
        ASSERT_EQ(held.outcome(), platform::SingleInstanceLock::Outcome::Acquired);
        EXPECT_EQ(RunHeadless({}).status, 5);
    }
    EXPECT_EQ(RunHeadless({"--no-such-option"}).status, 64);
    EXPECT_EQ(RunHeadless({"extra"}).status, 64);
    EXPECT_EQ(RunHeadless({"--fetch-attempts", "0"}).status, 64);
    const Outcome help = RunHeadless({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(help.lines.empty());
}

}  // namespace
