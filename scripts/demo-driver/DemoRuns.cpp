/*
 * Runs the demo's downloader in one of three ways: clicked through on a virtual screen, left to a
 * person on their own display, or without a window. Each way starts the program through Started,
 * whose waits also relay its output, and ends in Finish, which checks the files and gives the exit
 * status. With an update, the two ways with a window first go through SelfUpdate, after which the
 * process to follow is the restarted one and no longer the one the demo started. A screen that
 * cannot be reached ends the run before a program is started.
 */
#include "DemoRuns.h"

#include <sys/wait.h>

#include <QImage>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "Commands.h"
#include "MainWindowPlaces.h"
#include "ProgramRun.h"
#include "config/ProductConfig.h"
#include "config/SettingsStore.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::Desktop;
using Window = Desktop::Window;

constexpr char kProgramLines[] = "  | ";
constexpr char kInstallerMarker[] = "installed.txt";  // what the package's setup.exe writes

// Read at the first call and kept for the rest of the process.
const ProductConfig& Product() {
    static const ProductConfig product = ReadProductConfig(ProductConfigurationResource());
    return product;
}

// The main window's title, as xdotool matches it.
std::string MainTitle() {
    return "^" + Product().ProductTitle.toStdString() + "downloader$";
}

// Where the program saved the package: the folder it stored, else its default.
fs::path SaveFolder() {
    DownloadSettings settings;
    // The two callbacks do nothing: the store is opened here only to look up the save path.
    SettingsStore store(Product().ProductRegistryKey, settings, {[](int) {}, [](int) {}});
    store.LoadSavePath();
    return store.SavePath().string();
}

std::string ResultName(int result) {
    static const std::map<int, std::string> names = {{0, "a file is complete"},
                                                     {1, "a file failed"},
                                                     {2, "released unfinished"},
                                                     {3, "a file's download began"},
                                                     {4, "released complete"},
                                                     {6, "no information file"},
                                                     {7, "set up"},
                                                     {8, "download started"},
                                                     {9, "the installer started"}};
    // A number without an entry, such as 5, is shown as "?" and does not stop the summary.
    const auto found = names.find(result);
    return found == names.end() ? "?" : found->second;
}

// A report's main figures; its whole query is in the access log.
std::string Summary(const std::string& request) {
    // Without a '?' find returns npos, and npos + 1 wraps to 0, so the whole text is then parsed
    // as the query.
    const QUrlQuery query(QString::fromStdString(request.substr(request.find('?') + 1)));
    const auto value = [&](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    };
    const std::string result = value("result");
    // An empty result is caught before atoi, which would turn it into 0 and so into "a file is
    // complete".
    const std::string name = result.empty() ? "?" : ResultName(std::atoi(result.c_str()));
    return "result=" + result + " (" + name + ")" + " progress=" + value("progress") +
           " downloadbytes=" + value("downloadbytes") + " p2p=" + value("p2pdownloadbytes") +
           " p2sp=" + value("p2spdownloadbytes") + " utp=" + value("utpdownloadbytes") +
           " url=" + value("url");
}

bool CheckFiles(const Demo& demo) {
    const fs::path folder = SaveFolder();
    Say("the package files in " + folder.string() + ", against what the server published:");
    bool all = true;
    for (const std::string& name : demo.package.names()) {
        const std::string got = Sha256(folder / name);
        // Sha256 gives an empty text for a file it cannot read, so two unreadable files would
        // compare equal without the first test.
        const bool same = !got.empty() && got == Sha256(demo.package.file(name));
        std::printf("sha256 %s %s\n", same ? "ok" : "MISMATCH", name.c_str());
        // The loop goes on after a mismatch, so that each file gets its line.
        all = all && same;
    }
    return all;
}

void PrintReports(const Demo& demo) {
    const std::vector<std::string> reports = demo.server.Reports();
    Say("the statistics reports the server received (" + std::to_string(reports.size()) + "):");
    for (const std::string& report : reports) {
        std::printf("report %s\n", Summary(report).c_str());
    }
}

// The usage report of the run, as a publisher makes it of the server's statistics log.
bool WriteUsageReport(const Demo& demo) {
    const fs::path report = demo.run / "report";
    if (RunAndRelay(
            {TW_PUBLISH, "stats", demo.server.statisticsLog().string(), "--out", report.string()},
            demo.run / "stats.txt", "tw-publish: ") != 0) {
        Say("FAILED: tw-publish stats did not write the usage report");
        return false;
    }
    Say("the usage report of this run (tw-publish stats): " + (report / "index.html").string());
    return true;
}

// The end of every run: the files, the reports, where things are.
int Finish(const Demo& demo, bool stepsHappened) {
    // The checks are kept in variables and joined only at the end: a missing file or a failed step
    // does not stop the reports and the places of the logs from being printed, which is when they
    // are needed most.
    const bool whole = CheckFiles(demo);
    PrintReports(demo);
    const bool reported = WriteUsageReport(demo);
    Say("every request the server got: " + demo.server.accessLog().string());
    if (fs::exists(demo.screenshots())) {
        Say("screenshots: " + demo.screenshots().string());
    }
    Say("the program's settings, logs and temporary files: " + demo.run.string());
    std::fflush(stdout);
    return stepsHappened && whole && reported ? 0 : 1;
}

// The program the run starts: for the update a scratch copy, so the build's stays as it is.
fs::path ProgramFor(const Demo& demo) {
    if (!demo.update) {
        return WINDOW_DEMO;
    }
    // The self-update replaces the program file it was started from, and puts its ".bin" and
    // ".bak" files beside it, so the copy gets a folder inside the run's own.
    const fs::path copy = demo.run / "app" / "tw-download-demo";
    fs::create_directories(copy.parent_path());
    fs::copy_file(WINDOW_DEMO, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// The program, its output relayed to ours while the demo waits.
class Started {
  public:
    Started(const Demo& demo, const fs::path& program,
            const fixtures::ProgramRun::Environment& environment = {})
        : relay_(demo.run / "output.txt"),
          run_(program, {}, demo.run / "output.txt", environment, demo.lifetimeSeconds) {}

    fixtures::ProgramRun& run() { return run_; }

    // Waits at most `bound` for `done`, relaying what the program prints meanwhile.
    template <typename Done>
    bool WaitUntil(Done done, std::chrono::milliseconds bound) {
        // The output is pumped each time the condition is checked, so `done` should return
        // quickly: while it blocks, nothing is relayed. A false result means that the bound passed
        // first.
        return fixtures::WaitUntil(
            [&] {
                relay_.Pump(kProgramLines);
                return done();
            },
            bound);
    }

  private:
    // Both members use the same file: the run writes it and the relay reads it. The relay may be
    // made before the file exists, since Pump prints nothing from a file it cannot open.
    OutputRelay relay_;
    fixtures::ProgramRun run_;
};

// The program that the self-update started in the program's place (its own program file, with
// no arguments), once it runs.
std::optional<pid_t> Restarted(Started& started, const fs::path& program) {
    std::optional<pid_t> restarted;
    started.WaitUntil(
        [&] {
            for (pid_t member : started.run().Members()) {
                // Both tests are needed. The program file tells the restarted program from the
                // ".bin" copy that installs the update, and the argument list, which must hold the
                // program's path and nothing else, leaves out a process of the same file that was
                // started with arguments.
                if (fixtures::ProgramOf(member) == program &&
                    fixtures::ArgumentsOf(member) == std::vector<std::string>{program.string()}) {
                    restarted = member;
                }
            }
            return restarted.has_value();
        },
        60s);
    return restarted;
}

// What the self-update did: the program file replaced by the newer one, the old one kept as its
// backup, the newer one running. True when all of it holds.
bool ShowUpdate(const fs::path& program, const std::string& oldProgram, pid_t restarted) {
    const std::string newer = Sha256(NEXT_PROGRAM);
    const bool replaced = Sha256(program) == newer;
    const bool kept = Sha256(program.string() + ".bak") == oldProgram;
    // /proc/<pid>/exe leads to the file the process really executes, so this also notices an old
    // program that still runs after its path was given new contents.
    const bool running = Sha256("/proc/" + std::to_string(restarted) + "/exe") == newer;
    Say(replaced ? program.string() + " is now the newer downloader, " TW_NEXT_VERSION
                 : program.string() + " was NOT replaced");
    Say(kept ? "the old one is its backup, " + program.string() + ".bak"
             : "the old program was NOT kept as " + program.string() + ".bak");
    Say(running
            ? "the newer downloader runs in its place (process " + std::to_string(restarted) + ")"
            : "the process that runs is NOT the newer downloader");
    return replaced && kept && running;
}

// Clicks through the run on a screen whose every window the demo sees: the whole download as a
// person would, with screenshots.
class Clicker {
  public:
    Clicker(const Demo& demo, const Desktop& desktop, Started& started, pid_t program)
        : demo_(demo), desktop_(desktop), started_(started), program_(program) {}

    // Empty when every step happened, else the step that did not.
    std::string ClickThrough() {
        // The steps build on each other: the confirmation comes from the start button, the dialogs
        // are opened while the download runs, and the installer can only start from the result.
        // The first step that does not happen therefore ends the run with its text.
        const std::optional<Window> window = desktop_.WaitForWindow(program_, MainTitle(), 20s);
        if (!window) {
            return "the main window did not show";
        }
        // There is no signal for an enabled button from outside the program, so it is recognised
        // in a fresh picture of the window at each check.
        if (!started_.WaitUntil([&] { return places::StartEnabled(Shot(*window), TW_SOURCE_DIR); },
                                30s)) {
            return "开始下载 was never enabled";
        }
        Save(*window, "1-ready",
             "the information file is read and 开始下载 enabled: a click on it");
        ClickAt(*window, places::kStartButton.center());
        const std::optional<Window> confirmation =
            desktop_.WaitForWindow(program_, "^文件保存目录确定$", 10s);
        if (!confirmation) {
            return "开始下载 asked for no confirmation of the save folder";
        }
        Save(*confirmation, "2-confirm", "it asks to confirm the save folder: 确定");
        ClickAt(*confirmation, places::ConfirmButtonCentre());
        if (const std::string failed = Midway(*window); !failed.empty()) {
            return failed;
        }
        // The keys move through the freshly opened menu: one Down reaches 设置, two reach 下载信息. A
        // change in the order of the menu's items has to be followed here.
        for (const auto& [keys, title, name] :
             {std::tuple{"Down Return", "设置", "4-settings"},
              std::tuple{"Down Down Return", "下载信息", "5-information"}}) {
            if (const std::string failed = ShowDialog(*window, keys, title, name);
                !failed.empty()) {
                return failed;
            }
        }
        std::optional<Window> result;
        // The time allowed is a minute plus the size divided by the rate, with the rate taken as
        // at least 1 MiB/s, which also avoids a division by 0. For 256 MiB, a rate of 4 MiB/s
        // gives 60 + 64 = 124 s, and a rate of 0 gives 60 + 256 = 316 s.
        const auto bound = std::chrono::seconds(60 + demo_.package.size() /
                                                         std::max<uint64_t>(demo_.rate, 1u << 20));
        if (!started_.WaitUntil(
                [&] {
                    // A wait of 0 ms makes this a single look, so that the surrounding WaitUntil
                    // keeps relaying output between the looks.
                    return (result = desktop_.WaitForWindow(program_, "^下载结果显示$", 0ms))
                        .has_value();
                },
                bound)) {
            return "no result dialog";
        }
        Save(*result, "6-result", "every file is in: the result dialog; 安装 starts the installer");
        ClickAt(*result, places::InstallButtonCentre());
        // The installer writes its marker beside itself, and it is started from the save folder,
        // so the marker is expected there.
        const fs::path marker = SaveFolder() / kInstallerMarker;
        if (!started_.WaitUntil([&] { return fs::exists(marker); }, 10s)) {
            return "安装 did not start setup.exe";
        }
        const QString said = QString::fromStdString(fixtures::ReadFile(marker)).trimmed();
        Say("setup.exe ran and wrote " + marker.string() + ": " + said.toStdString());
        return Quit(*window);
    }

  private:
    QImage Shot(Window window) const { return places::WindowShot(desktop_, window); }

    bool ClickAt(Window window, QPoint at) const {
        // `at` counts from the window's top left corner, and the place is asked for at each click
        // in case the window has moved: (20, 10) in a window at (100, 50) is a click at (120, 60).
        // The callers judge a click by what appears after it and not by this result.
        const std::optional<QRect> place = desktop_.Geometry(window);
        return place && desktop_.Click(place->topLeft() + at);
    }

    void Save(Window window, const std::string& name, const std::string& what) const {
        std::this_thread::sleep_for(300ms);  // the window drawn whole
        fs::create_directories(demo_.screenshots());
        const fs::path file = demo_.screenshots() / (name + ".png");
        Shot(window).save(QString::fromStdString(file.string()), "PNG");
        Say(what + " (" + file.filename().string() + ")");
    }

    std::string Midway(Window window) {
        std::optional<double> seen;
        started_.WaitUntil(
            [&] {
                const QImage shot = Shot(window);
                const double done = shot.isNull() ? 0 : places::Filled(shot);
                // The range is wide enough to be met between two checks, yet leaves out a bar that
                // has hardly begun or is nearly full. That also leaves part of the download for
                // the dialogs that are opened next. A picture that could not be taken counts as 0
                // and is tried again.
                if (done > 0.25 && done < 0.85) {
                    seen = done;
                }
                return seen.has_value();
            },
            120s);
        if (!seen) {
            return "the bar was never seen half way";
        }
        // The share is cut to a whole number: 0.429 is shown as 42%.
        Save(window, "3-main-window",
             "downloading data1.pak: the bar at " + std::to_string(int(*seen * 100)) +
                 "%, the speed, the size and the time left below it");
        return {};
    }

    // The menu of the menu button, open.
    bool OpenMenu(Window window) {
        ClickAt(window, places::kMenuButton);
        return started_.WaitUntil(
            [&] {
                // The menu is a window of its own, found without a title: any other visible window
                // of the program that is more than 40 pixels high is taken for it. A dialog left
                // open would pass the same test.
                for (Window each : desktop_.Windows(program_, ".*")) {
                    const std::optional<QRect> place = desktop_.Geometry(each);
                    if (each != window && place && place->height() > 40 &&
                        desktop_.Viewable(each)) {
                        return true;
                    }
                }
                return false;
            },
            5s);
    }

    // A dialog of the menu, looked at and closed with Esc.
    std::string ShowDialog(Window window, const char* keys, const std::string& title,
                           const std::string& name) {
        if (!OpenMenu(window)) {
            return "the menu did not open";
        }
        desktop_.Press(keys);
        const std::optional<Window> dialog =
            desktop_.WaitForWindow(program_, "^" + title + "$", 5s);
        if (!dialog) {
            return "the menu's " + title + " did not open";
        }
        Save(*dialog, name, "while it downloads: the menu's " + title + "; Esc closes it");
        ClickAt(*dialog, {20, 10});  // a caption: the keys go to the window under the mouse
        desktop_.Press("Escape");
        // The next step must not begin earlier, since OpenMenu would take a dialog that is still
        // visible for the menu.
        if (!started_.WaitUntil([&] { return !desktop_.Viewable(*dialog); }, 5s)) {
            return title + " did not close";
        }
        return {};
    }

    std::string Quit(Window window) {
        if (!OpenMenu(window)) {
            return "the menu did not open";
        }
        desktop_.Press("Up Return");  // 退出, the last item
        Say("退出 in the menu ends the program");
        if (!started_.WaitUntil([&] { return !fixtures::Alive(program_); }, 30s)) {
            return "the program did not end by 退出";
        }
        // Its own child or, after a restart, adopted by the demo: its exit status is ours to read.
        int status = 0;
        // waitpid must return this very process, ended by itself with status 0. A signal, another
        // status or a process that is not the demo's child counts as a failed step.
        if (::waitpid(program_, &status, 0) != program_ || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return "the program did not end with 0 after 退出";
        }
        return {};
    }

    // The demo, the desktop and the started program are only referred to, so they must outlive the
    // clicker.
    const Demo& demo_;
    const Desktop& desktop_;
    Started& started_;
    pid_t program_;
};

std::string Failed(const std::string& step) {
    Say("FAILED: " + step);
    return step;
}

// The self-update from a scratch copy: the copy finds the newer downloader and hands over to its
// ".bin" copy, which installs it and starts it. The restarted program, or nothing.
std::optional<pid_t> SelfUpdate(Started& started, const fs::path& program, bool& shown) {
    // The hash is taken from the build's program and not from the scratch copy: the copy is
    // already running and may have been replaced by now, while the build's file has the same bytes
    // that were copied.
    const std::string oldProgram = Sha256(WINDOW_DEMO);
    Say("the server names the newer downloader " TW_NEXT_VERSION "; " + program.string() +
        " is a scratch copy of this one, " TW_VERSION);
    // Wait gives no value for a program ended by a signal, and an empty optional differs from 0,
    // so that also counts as a failed handover.
    if (!started.WaitUntil([&] { return !started.run().running(); }, 60s) ||
        started.run().Wait(0ms) != 0) {
        Failed("the program did not hand over to its update copy");
        return std::nullopt;
    }
    Say("it handed over to its update copy " + program.string() + ".bin and ended with 0");
    const std::optional<pid_t> restarted = Restarted(started, program);
    if (!restarted) {
        Failed("nothing started in its place");
        return std::nullopt;
    }
    // `shown` and the returned process are separate answers: the newer program may be running
    // although the replacement or the backup is not as expected, and the caller can still show its
    // window.
    shown = ShowUpdate(program, oldProgram, *restarted);
    return restarted;
}

// The environment of a program on the person's display, from a network of its own: X through
// the display's socket file, the session bus only through a socket file too.
fixtures::ProgramRun::Environment ScreenEnvironment() {
    fixtures::ProgramRun::Environment environment = {{"QT_QPA_PLATFORM", "xcb"},
                                                     {"WAYLAND_DISPLAY", std::nullopt}};
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // rfind with position 0 tests only the start of the text. "unix:path=/run/user/1000/bus" is
    // kept, since a socket file can be reached from another network namespace. An abstract socket
    // cannot, so any other address is replaced by a path that leads nowhere.
    if (bus == nullptr || std::string(bus).rfind("unix:path=", 0) != 0) {
        environment.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"});
    }
    return environment;
}

}  // namespace

int RunOnVirtualScreen(const Demo& demo) {
    // Declared before `started`, so it is destroyed after it: the screen outlasts the object that
    // runs the program on it.
    const Desktop desktop;
    if (!desktop.error().empty()) {
        Failed("no virtual screen: " + desktop.error());
        return 1;
    }
    Say("the downloader's window runs on a virtual screen of its own (Xvfb " + desktop.display() +
        ", trayer as its tray)");
    const fs::path program = ProgramFor(demo);
    Started started(demo, program);
    // The process whose windows are searched and clicked; after an update it is the restarted one,
    // as the first has ended by then.
    pid_t clicked = started.run().pid();
    if (demo.update) {
        bool shown = false;
        const std::optional<pid_t> restarted = SelfUpdate(started, program, shown);
        if (!restarted) {
            // Finish still prints the reports and the places of the logs, and the false makes the
            // exit status 1.
            return Finish(demo, false);
        }
        clicked = *restarted;
        const std::optional<Window> window = desktop.WaitForWindow(clicked, MainTitle(), 20s);
        if (window) {
            std::this_thread::sleep_for(1s);
            fs::create_directories(demo.screenshots());
            places::WindowShot(desktop, *window)
                .save(QString::fromStdString((demo.screenshots() / "0-updated.png").string()));
            Say("the newer downloader's window (0-updated.png); now the download in it");
        }
        // Tested only after the picture is taken, so that an update that went wrong still leaves a
        // screenshot when there is a window.
        if (!shown || !window) {
            return Finish(demo, false);
        }
    }
    const std::string failed = Clicker(demo, desktop, started, clicked).ClickThrough();
    if (!failed.empty()) {
        Failed(failed);
    }
    return Finish(demo, failed.empty());
}

int RunOnThePersonsScreen(const Demo& demo) {
    const char* display = std::getenv("DISPLAY");
    // Tried before the program is started, so that a display that cannot be reached is reported
    // with its reason.
    if (!fixtures::CommandOutput("xdpyinfo").has_value()) {
        Failed(std::string("cannot reach the X server of DISPLAY=") + display +
               " from the demo's private network (it needs the server's socket file in "
               "/tmp/.X11-unix and its Xauthority cookie)");
        return 1;
    }
    const fs::path program = ProgramFor(demo);
    Started started(demo, program, ScreenEnvironment());
    // True from the start, because a run without an update has nothing to show. After an update
    // that restarted but did not pass its checks, the person can still use the window, and only
    // the exit status tells of it.
    bool shown = true;
    if (demo.update && !SelfUpdate(started, program, shown)) {
        return Finish(demo, false);
    }
    Say(std::string("the downloader's window is open on ") + display +
        ". 开始下载 downloads the package (≡ opens its menu: 设置 sets speed limits that apply at "
        "once, 下载信息 shows the transfer); 安装 in the result starts the demo installer. The "
        "close box puts the window into the tray; 退出 in the menu ends it, and the demo.");
    // This waits for the run to have no processes left and not just for the first one to end:
    // after an update the first is long gone while the restarted program still shows its window.
    started.WaitUntil([&] { return started.run().Members().empty(); },
                      std::chrono::seconds(demo.lifetimeSeconds));
    Say("the downloader ended");
    return Finish(demo, shown);
}

int RunHeadless(const Demo& demo) {
    Say("tw-download-headless-demo, no X server at all:");
    Started started(demo, HEADLESS_DEMO, {{"DISPLAY", std::nullopt}});
    started.WaitUntil([&] { return !started.run().running(); },
                      std::chrono::seconds(demo.lifetimeSeconds));
    const std::optional<int> status = started.run().Wait(0ms);
    Say("tw-download-headless-demo ended with " + (status ? std::to_string(*status) : "a signal"));
    // An empty status, from a program ended by a signal or still running when the time was up,
    // does not equal 0, so it counts as a failed run.
    return Finish(demo, status == 0);
}

}  // namespace demo
