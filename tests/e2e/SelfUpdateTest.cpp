// The self-update in the real program, from a scratch copy of it (never the build folder's), on
// a desktop of its own against the demo's product server: a newer program, signed with the test
// key, replaces the running one, which restarts as that newer program, also when the old one has
// a dialog open; with a wrong signature the old program is kept and restarted without the
// version check.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cstdlib>

#include "DemoProgram.h"
#include "MainWindowPlaces.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Window = fixtures::Desktop::Window;

std::string Sha256(const fs::path& file) {
    return QCryptographicHash::hash(QByteArray::fromStdString(fixtures::ReadFile(file)),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

class WindowSelfUpdate : public DemoProgramTest {
  protected:
    // The demo's server names a newer downloader and publishes it (the next version's program
    // unless told), its signature right or not.
    void ServeNewerProgram(bool rightSignature, const std::string& content = {}) {
        fixtures::PackageServer::Options options = Files({"data1.pak"});
        options.seeders = false;
        const fs::path program = scratch_ / "publish" / "tw-download";
        fs::create_directories(program.parent_path());
        if (content.empty()) {
            fs::copy_file(NEXT_PROGRAM, program);
        } else {
            fixtures::WriteFile(program, content);
        }
        options.releaseArguments = {"--downloader", program.string(), "--downloader-version",
                                    NEXT_VERSION};
        ASSERT_NO_FATAL_FAILURE(Serve(options));
        if (!rightSignature) {
            fixtures::WriteFile(server_->file("tw-download").string() + ".minisig",
                                std::string(64, 'x'));
        }
    }

    // The old program hands over to its ".bin" copy and ends with 0; what the copy starts in
    // the program's place, with its arguments, once its window shows.
    std::optional<pid_t> Restarted(fixtures::ProgramRun& run) {
        EXPECT_EQ(run.Wait(30s), 0) << Output();
        std::optional<pid_t> restarted;
        fixtures::WaitUntil(
            [&] {
                for (pid_t member : run.Members()) {
                    if (ProgramOf(member) == program_ &&
                        desktop_->WaitForWindow(member, kTitle, 0ms)) {
                        restarted = member;
                    }
                }
                return restarted.has_value();
            },
            60s);
        return restarted;
    }

    std::filesystem::path ProgramOf(pid_t pid) const { return fixtures::ProgramOf(pid); }

    // The restarted program's session is ready: its window shows the start button enabled, which
    // only the session information does, and that comes after the version check (when there is
    // one) is over.
    bool SessionReady(pid_t restarted) const {
        const std::optional<Window> window = desktop_->WaitForWindow(restarted, kTitle, 5s);
        return window && fixtures::WaitUntil(
                             [&] {
                                 return places::StartEnabled(places::WindowShot(*desktop_, *window),
                                                             std::getenv("TW_SOURCE_DIR"));
                             },
                             30s);
    }

    // Fetches of the information file itself, not of its signature.
    size_t InformationFetches() const {
        return server_->requests("/config/DemoDownloaderInfo.ini ").size();
    }
};

TEST_F(WindowSelfUpdate, SignedNewerProgramReplacesTheRunningOneAndStarts) {
    ASSERT_NO_FATAL_FAILURE(ServeNewerProgram(true));
    const std::string oldProgram = Sha256(program_);
    ASSERT_NE(oldProgram, Sha256(NEXT_PROGRAM));
    auto run = Start();
    const std::optional<pid_t> restarted = Restarted(*run);
    ASSERT_TRUE(restarted) << Output() << Logged();
    EXPECT_EQ(fixtures::ArgumentsOf(*restarted), (std::vector<std::string>{program_.string()}));
    EXPECT_EQ(Sha256(program_), Sha256(NEXT_PROGRAM));
    EXPECT_EQ(Sha256("/proc/" + std::to_string(*restarted) + "/exe"), Sha256(NEXT_PROGRAM));
    EXPECT_EQ(Sha256(program_.string() + ".bak"), oldProgram);
    EXPECT_TRUE(fs::exists(program_.string() + ".bin"));

    const std::string log = Logged();
    for (const char* line :
         {"该版本需要自更新...", "Need Update......RiRevadodora.exe.bin will be started!",
          "*********** RiRevadodora.exe.bin run **********",
          "Update download success...new RiRevadodora.exe will be started!"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The new program is the current one: once its session is ready its own check is over, and
    // it did not update again. The information file was read by the old program's check, by the
    // copy, and by the new program's check and session.
    ASSERT_TRUE(SessionReady(*restarted)) << Output() << Logged();
    EXPECT_EQ(InformationFetches(), 4u);
    EXPECT_EQ(server_->requests(server_->releasePath("tw-download ")).size(), 1u);
    EXPECT_TRUE(fixtures::Alive(*restarted));
}

// The update check hands over from its own thread and at once: a dialog open in the old program
// neither keeps it from ending nor is closed first.
TEST_F(WindowSelfUpdate, OldProgramEndsWithItsSettingsDialogOpen) {
    ASSERT_NO_FATAL_FAILURE(ServeNewerProgram(true));
    // Its check retries (ten attempts, three seconds apart) until the dialog is open.
    server_->StopWebServer();
    auto run = Start();
    const std::optional<Window> window = MainWindow(*run);
    ASSERT_TRUE(window) << Output();
    ASSERT_TRUE(ClickAt(*window, places::kMenuButton));
    ASSERT_TRUE(places::OpenedMenu(*desktop_, run->pid(), *window, 5s)) << "no menu";
    ASSERT_TRUE(desktop_->Press("Down Return"));  // its first item, 设置
    const std::optional<Window> dialog = desktop_->WaitForWindow(run->pid(), "^设置$", 10s);
    ASSERT_TRUE(dialog) << "no settings dialog; " << Output();
    ASSERT_TRUE(server_->StartWebServer());

    bool shownUntilTheEnd = true;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            const bool shown = desktop_->Viewable(*dialog);
            if (!fixtures::Alive(run->pid())) {
                return true;
            }
            shownUntilTheEnd = shownUntilTheEnd && shown;
            return false;
        },
        40s))
        << "the old program did not end; " << Output() << Logged();
    EXPECT_TRUE(shownUntilTheEnd);
    const std::optional<pid_t> restarted = Restarted(*run);
    ASSERT_TRUE(restarted) << Output() << Logged();
    EXPECT_EQ(Sha256(program_), Sha256(NEXT_PROGRAM));
}

// 退出 in the copy while it waits for a bad build to come up: its window goes, but the copy
// stays until its wait is over, then ends the bad build, puts the old program back and starts it.
TEST_F(WindowSelfUpdate, ExitDuringTheWaitForABadBuildStillRollsItBack) {
    const std::string badBuild = "#!/bin/sh\nexec sleep 100\n";  // signed, but never comes up
    ASSERT_NO_FATAL_FAILURE(ServeNewerProgram(true, badBuild));
    const std::string oldProgram = Sha256(program_);
    auto run = Start();
    ASSERT_EQ(run->Wait(30s), 0) << Output();
    std::optional<pid_t> copy;
    for (pid_t member : run->Members()) {
        if (ProgramOf(member) == program_.string() + ".bin") {
            copy = member;
        }
    }
    ASSERT_TRUE(copy) << Output();
    const std::optional<Window> window = desktop_->WaitForWindow(*copy, kTitle, 20s);
    ASSERT_TRUE(window) << Output();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return fixtures::ReadFile(program_) == badBuild; }, 30s))
        << "no swap; " << Logged();

    ASSERT_TRUE(ClickAt(*window, places::kMenuButton));
    const std::optional<QRect> menu = places::OpenedMenu(*desktop_, *copy, *window, 5s);
    ASSERT_TRUE(menu) << "no menu";
    ASSERT_TRUE(desktop_->Click({menu->center().x(), menu->bottom() - 10}));  // 退出, the last
    ASSERT_TRUE(fixtures::WaitUntil([&] { return !desktop_->Viewable(*window); }, 10s));

    // The copy's wait for the new program is 30 s from its start.
    const std::optional<pid_t> restarted = Restarted(*run);
    ASSERT_TRUE(restarted) << Output() << Logged();
    EXPECT_EQ(fixtures::ArgumentsOf(*restarted),
              (std::vector<std::string>{program_.string(), "updateFailed;start"}));
    EXPECT_EQ(Sha256(program_), oldProgram);
    EXPECT_FALSE(fixtures::Alive(*copy));
    const std::string log = Logged();
    EXPECT_NE(log.find("The new program did not come up within 30000 ms: the old one is put back."),
              std::string::npos)
        << log;
}

TEST_F(WindowSelfUpdate, WrongSignatureRestartsTheOldProgramWithoutTheCheck) {
    ASSERT_NO_FATAL_FAILURE(ServeNewerProgram(false));
    const std::string oldProgram = Sha256(program_);
    auto run = Start();
    const std::optional<pid_t> restarted = Restarted(*run);
    ASSERT_TRUE(restarted) << Output() << Logged();
    EXPECT_EQ(fixtures::ArgumentsOf(*restarted),
              (std::vector<std::string>{program_.string(), "updateFailed;start"}));
    EXPECT_EQ(Sha256(program_), oldProgram);
    EXPECT_FALSE(fs::exists(program_.string() + ".bak"));
    const std::string log = Logged();
    EXPECT_NE(log.find("WriteFile failed!"), std::string::npos) << log;
    // The old program's check and the copy read the information file; without a check of its
    // own the restarted one reads it once more, for its session.
    ASSERT_TRUE(SessionReady(*restarted)) << Output() << Logged();
    EXPECT_EQ(InformationFetches(), 3u);
    EXPECT_EQ(server_->requests(server_->releasePath("tw-download ")).size(), 1u);
}

}  // namespace
