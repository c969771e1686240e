// The self-update row of bench/faults.sh: the demo product's window program, from a scratch copy
// of its own, updates itself to the next version's signed build (nginx sends it at a bounded
// rate, so the update takes a few seconds); every process of the run is killed (SIGKILL) at a
// random moment after the ".bin" copy starts, then the program is started again. A start removes
// the hidden update files a killed copy left once they are a few minutes old; the trial sets
// their times back that far instead of waiting. Each trial must leave one whole program (the old
// or the new one, executable) and, after the start, none of the hidden files the kill left.
//
//   fault_self_update [TRIALS]
#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

#include "Desktop.h"
#include "NetNamespace.h"
#include "PackageServer.h"
#include "ProgramRun.h"
#include "ScratchFolder.h"
#include "TrialHome.h"
#include "TrialTally.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::Desktop;

constexpr uint16_t kDemoPort = 18238;
constexpr const char* kTitle = "^Demo Valedownloader$";
// The new program at 16 MiB/s: its fetch alone takes about two seconds.
const char* const kSlowProgram = "location = /demo/releases/r1/tw-download { limit_rate 16m; }\n";
// From the copy's start, the fetch, the check, the swap and the new program's window.
constexpr int kUpdateSpanMs = 4000;
// Older than the age after which a start takes a hidden update file for abandoned.
constexpr auto kAged = std::chrono::minutes(10);

// The demo's product server naming the next version, its program published and signed.
std::unique_ptr<fixtures::PackageServer> ServeNewerProgram(std::string& error) {
    fixtures::PackageServer::Options options;
    options.files = {{"data1.pak", 1u << 20}};
    options.port = kDemoPort;
    options.infoName = "DemoDownloaderInfo.ini";
    options.seeders = false;
    options.nginxExtra = kSlowProgram;
    // tw-publish copies the program into the release under its file's name.
    const fixtures::ScratchFolder scratch;
    const fs::path program = scratch / "tw-download";
    fs::copy_file(NEXT_PROGRAM, program);
    options.releaseArguments = {"--downloader", program.string(), "--downloader-version",
                                NEXT_VERSION};
    auto server = std::make_unique<fixtures::PackageServer>(options);
    if (!server->error().empty()) {
        error = server->error();
        return nullptr;
    }
    return server;
}

// The hidden files beside `program` that a self-update fetches into.
std::vector<fs::path> HiddenUpdateFiles(const fs::path& program) {
    const std::string prefix = "." + program.filename().string() + ".";
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

bool RunsAs(pid_t pid, const fs::path& program) {
    return fixtures::ProgramOf(pid) == program;
}

// Whether a member of the run runs `program` and shows its main window.
bool Shows(const fixtures::ProgramRun& run, const Desktop& desktop, const fs::path& program) {
    for (const pid_t member : run.Members()) {
        if (RunsAs(member, program) && desktop.WaitForWindow(member, kTitle, 0ms)) {
            return true;
        }
    }
    return false;
}

class Trial {
  public:
    Trial(const fs::path& folder, const Desktop& desktop)
        : folder_(folder), desktop_(desktop), program_(folder / "app" / "tw-download-demo") {
        UseHome(folder);
        fixtures::MakePrivateFolder(folder / "tmp");
        fs::create_directories(program_.parent_path());
        fs::copy_file(WINDOW_DEMO, program_);
    }

    // What the kill left: hidden update files, and which program is in place.
    struct Left {
        size_t hiddenFiles = 0;
        bool newProgram = false;
    };

    // Empty when the trial went well, else what went wrong.
    std::string Run(std::chrono::milliseconds killAfter, Left& left) {
        auto run = Start("update");
        const fs::path copy = program_.string() + ".bin";
        const bool copyStarted = fixtures::WaitUntil(
            [&] {
                const auto members = run->Members();
                return std::any_of(members.begin(), members.end(),
                                   [&](pid_t pid) { return RunsAs(pid, copy); });
            },
            30s);
        if (!copyStarted) {
            return "the self-update did not begin: " + Output("update");
        }
        std::this_thread::sleep_for(killAfter);
        run->Kill();
        run.reset();

        std::string why = WholeProgram();
        const std::vector<fs::path> hidden = HiddenUpdateFiles(program_);
        left = {hidden.size(), SameBytes(program_, NEXT_PROGRAM)};
        for (const fs::path& file : hidden) {
            fs::last_write_time(file, fs::file_time_type::clock::now() - kAged);
        }
        auto start = Start("start");
        if (!fixtures::WaitUntil([&] { return Shows(*start, desktop_, program_); }, 60s)) {
            why += "; the start after the kill showed no window: " + Output("start");
        }
        for (const fs::path& file : hidden) {
            if (fs::exists(file)) {
                why += "; " + file.filename().string() + " still there after the start";
            }
        }
        start->Kill();
        return why.starts_with("; ") ? why.substr(2) : why;
    }

  private:
    std::unique_ptr<fixtures::ProgramRun> Start(const std::string& name) {
        return std::make_unique<fixtures::ProgramRun>(
            program_, std::vector<std::string>{}, folder_ / (name + ".txt"),
            fixtures::ProgramRun::Environment{{"TMPDIR", (folder_ / "tmp").string()}}, 120);
    }

    std::string Output(const std::string& name) const {
        return fixtures::ReadFile(folder_ / (name + ".txt")).substr(0, 400);
    }

    // The program file is the old program or the new one, whole and executable.
    std::string WholeProgram() const {
        if (!fs::exists(program_)) {
            return "; the program file is gone";
        }
        if (!SameBytes(program_, WINDOW_DEMO) && !SameBytes(program_, NEXT_PROGRAM)) {
            return "; the program file is neither the old nor the new program";
        }
        if ((fs::status(program_).permissions() & fs::perms::owner_exec) == fs::perms::none) {
            return "; the program file cannot be run";
        }
        return {};
    }

    fs::path folder_;
    const Desktop& desktop_;
    fs::path program_;
};

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 24;
    ::setenv("TW_SOURCE_DIR", TW_SOURCE_DIR, 0);  // the test key, for the signatures
    TrialTally tally("self-update");
    if (const std::string error = fixtures::EnterPrivateNetwork(); !error.empty()) {
        tally.Record("a private network namespace", false, error);
        return tally.Finish();
    }
    const fixtures::OrphanReaper reaper;
    fixtures::ScratchFolder scratch;
    std::string error;
    const auto server = ServeNewerProgram(error);
    if (!server) {
        tally.Record("the product server", false, error);
        return tally.Finish();
    }
    Desktop desktop;
    if (!desktop.error().empty()) {
        tally.Record("a desktop", false, desktop.error());
        return tally.Finish();
    }
    std::mt19937 random(std::random_device{}());
    size_t leftInAll = 0;
    for (int index = 1; index <= trials; ++index) {
        const std::chrono::milliseconds killAfter(
            std::uniform_int_distribution<int>(0, kUpdateSpanMs)(random));
        Trial::Left left;
        Trial trial(scratch / ("trial-" + std::to_string(index)), desktop);
        const std::string why = trial.Run(killAfter, left);
        leftInAll += left.hiddenFiles > 0 ? 1 : 0;
        tally.Record("kill at " + std::to_string(killAfter.count()) +
                         " ms: " + (left.newProgram ? "new" : "old") + " program, " +
                         std::to_string(left.hiddenFiles) + " hidden file(s); a start",
                     why.empty(), why);
    }
    std::printf("    %zu of %d kills left a hidden update file\n", leftInAll, trials);
    return tally.Finish();
}
