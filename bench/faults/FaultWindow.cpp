// The window row of bench/faults.sh: the window program on a desktop of its own (Xvfb, a tray
// host) in a network namespace of its own, while the statistics endpoint answers nothing and the
// product server sends one byte a second. Each click on the window's close button (the window
// goes into the tray) and each double click on its tray icon (it comes back) must be answered
// within a second.
//
//   fault_window [CYCLES]
#include <cstdlib>
#include <thread>

#include "Desktop.h"
#include "FaultHttpServer.h"
#include "NetNamespace.h"
#include "ProgramRun.h"
#include "ScratchFolder.h"
#include "TrialHome.h"
#include "TrialTally.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Desktop;

constexpr uint16_t kDemoPort = 18238;
constexpr const char* kTitle = "^Demo Valedownloader$";
const QPoint kCloseButton(510, 24);  // in the main window
constexpr auto kAnswerBound = 1000ms;

// How long `done` took to come true after the click, or nothing past the bound.
template <typename Done>
std::optional<std::chrono::milliseconds> AnswerTime(Done done) {
    const auto start = std::chrono::steady_clock::now();
    if (!fixtures::WaitUntil(done, kAnswerBound)) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

std::string Took(const std::optional<std::chrono::milliseconds>& time) {
    return time ? std::to_string(time->count()) + " ms" : std::string("no answer within 1 s");
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 10;
    TrialTally tally("window");
    if (const std::string error = fixtures::EnterPrivateNetwork(); !error.empty()) {
        tally.Record("a private network namespace", false, error);
        return tally.Finish();
    }
    const fixtures::OrphanReaper reaper;
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());

    using Reply = fixtures::FaultHttpServer::Reply;
    fixtures::FaultHttpServer server("", 300, kDemoPort);
    server.SetReplies({Reply{.silent = true}});  // the reports, and anything else
    server.AddResource("/demo/config/DemoDownloaderInfo.ini",
                       "FileCount=1;\r\nCurUrl=http://127.0.0.1:18238/demo/files/a;\r\n",
                       {Reply{.bytesPerSecond = 1}});

    Desktop desktop;
    if (!desktop.error().empty()) {
        tally.Record("a desktop", false, desktop.error());
        return tally.Finish();
    }
    fixtures::ProgramRun run(WINDOW_DEMO, {}, scratch / "output.txt",
                             {{"TMPDIR", (scratch / "tmp").string()}}, 300);
    const auto window = desktop.WaitForWindow(run.pid(), kTitle, 20s);
    std::optional<Desktop::Window> icon;
    if (!window ||
        !fixtures::WaitUntil([&] { return (icon = desktop.TrayIconOf(run.pid())); }, 10s)) {
        tally.Record("the window and its tray icon", false,
                     fixtures::ReadFile(scratch / "output.txt").substr(0, 400));
        return tally.Finish();
    }
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const auto place = desktop.Geometry(*window);
        desktop.Click(place.value_or(QRect()).topLeft() + kCloseButton);
        const auto hidden = AnswerTime([&] { return !desktop.Viewable(*window); });
        tally.Record("close button #" + std::to_string(cycle) + ": " + Took(hidden),
                     hidden.has_value());

        const auto iconPlace = desktop.Geometry(*icon);
        desktop.Click(iconPlace.value_or(QRect()).center(), 2);
        const auto shown = AnswerTime([&] { return desktop.Viewable(*window); });
        tally.Record("tray icon double click #" + std::to_string(cycle) + ": " + Took(shown),
                     shown.has_value());
        if (!shown) {
            // Back by the next cycle's bound or not at all.
            fixtures::WaitUntil([&] { return desktop.Viewable(*window); }, 5s);
        }
    }
    tally.Record("still running, still fetching the information file at 1 byte/s",
                 run.running() && !server.requests().empty());
    return tally.Finish();
}
