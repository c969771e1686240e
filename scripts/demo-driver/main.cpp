// tw_demo: the runs of scripts/demo. It makes the sample package once, starts the demo product's
// server (nginx on 127.0.0.1:18238), a tracker and aria2c as the seeding peer in a network of
// its own with loopback only, and runs the downloader against them. scripts/demo builds it and
// starts it as the first process of a PID namespace of its own, so that everything it starts
// ends when it ends, Ctrl-C included.
//
//   tw_demo --package DIR --run DIR --mode virtual|screen|headless [--update]
//
//   --package DIR  where the sample package is made, once
//   --run DIR      the run's folders, made afresh: the program's home, settings, data, runtime
//                  and temporary folders, its output, the screenshots, the server's logs, the
//                  usage report of the run
//   --mode         virtual: the window on a virtual screen of its own, clicked through;
//                  screen: the window on $DISPLAY for the person there, until it ends;
//                  headless: tw-download-headless-demo
//   --update       a scratch copy of the program runs, and the server offers a newer one first
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Commands.h"
#include "DemoPackage.h"
#include "DemoRuns.h"
#include "DemoServer.h"
#include "NetNamespace.h"
#include "UserFolders.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVirtualLifetimeSeconds = 600;
constexpr int kScreenLifetimeSeconds = 4 * 3600;  // the person's time at the window
// Bytes per second that the web seed and the peer each send: slow enough to watch.
constexpr uint64_t kRate = 8u << 20;

struct Options {
    fs::path package;
    fs::path run;
    std::string mode;
    bool update = false;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "tw_demo: %s\nusage: tw_demo --package DIR --run DIR "
                 "--mode virtual|screen|headless [--update]\n",
                 why);
    return 64;
}

// Every other process of the namespace gets a moment to end (Xvfb removes its lock), then the
// namespace goes with its first process. A forked helper of the demo leaves that to it.
void StopEverything(int) {
    if (::getpid() != 1) {
        ::_exit(130);
    }
    static const char text[] = "\ndemo: stopped; everything it started ends with it\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text, sizeof text - 1);
    ::kill(-1, SIGTERM);
    const timespec step{0, 50'000'000};
    for (int waited = 0; waited < 40 && ::waitpid(-1, nullptr, WNOHANG) != -1; ++waited) {
        ::nanosleep(&step, nullptr);
    }
    ::_exit(130);
}

// ImageMagick's grabs carry a colour profile that libpng frowns at; the images are right.
void QuietImageWarnings() {
    static const QtMessageHandler usual = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(QStringLiteral("libpng warning"))) {
                usual(type, context, message);
            }
        });
}

void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = StopEverything;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--package" && hasValue) {
            options.package = fs::absolute(argv[++i]);
        } else if (option == "--run" && hasValue) {
            options.run = fs::absolute(argv[++i]);
        } else if (option == "--mode" && hasValue) {
            options.mode = argv[++i];
        } else if (option == "--update") {
            options.update = true;
        } else {
            return false;
        }
    }
    return !options.package.empty() && !options.run.empty() &&
           (options.mode == "virtual" || options.mode == "screen" || options.mode == "headless");
}

int RunDemo(const Options& options) {
    if (const std::string error = fixtures::EnterPrivateNetwork(); !error.empty()) {
        demo::Say("FAILED: no private network: " + error);
        return 1;
    }
    std::error_code ignored;
    fs::remove_all(options.run, ignored);
    fixtures::UseScratchUserFolders(options.run);
    // Whatever the libraries below the program cache or keep stays in the run's folder too.
    ::setenv("XDG_CACHE_HOME", (options.run / "home" / ".cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (options.run / "home" / ".local" / "state").c_str(), 1);
    // A demo never powers the machine off: with the login manager out of reach, a ticked
    // power-off switch takes the program's refusal path (nothing happens, nothing is shown).
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    const std::string trackerUrl =
        "http://127.0.0.1:" + std::to_string(demo::kTrackerPort) + "/announce";
    const demo::DemoPackage package(options.package, trackerUrl);
    if (!package.error().empty()) {
        demo::Say("FAILED: " + package.error());
        return 1;
    }
    if (const std::string error = package.Resign(); !error.empty()) {
        demo::Say("FAILED: " + error);
        return 1;
    }
    demo::DemoServer::Options serving;
    serving.tree = package.tree();
    serving.logs = options.run / "server";
    serving.rate = kRate;
    serving.lifetimeSeconds =
        options.mode == "screen" ? kScreenLifetimeSeconds : kVirtualLifetimeSeconds;
    if (options.update) {
        demo::Say("the update's server: a second release with the newer program (tw-publish)");
        if (const std::string error = package.PublishUpdate(options.run / "update", serving.tree);
            !error.empty()) {
            demo::Say("FAILED: " + error);
            return 1;
        }
    }
    demo::DemoServer server(package, serving);
    if (!server.error().empty()) {
        demo::Say("FAILED: " + server.error());
        return 1;
    }
    demo::Say(std::string("in a network of its own with loopback only: the product server ") +
              demo::kBaseUrl + "/ (nginx with tw-publish's site), a tracker on " + trackerUrl +
              ", aria2c seeding the package's files beside the web seeds");
    demo::Say("tw-publish check of the demo's server, as a publisher checks after an upload:");
    if (demo::RunAndRelay({TW_PUBLISH, "check", demo::kDemoProductFile}, options.run / "check.txt",
                          "  ") != 0) {
        demo::Say("FAILED: tw-publish check found the server wrong");
        return 1;
    }
    const demo::Demo demo{package,        server, options.run,
                          options.update, kRate,  serving.lifetimeSeconds};
    if (options.mode == "headless") {
        return demo::RunHeadless(demo);
    }
    return options.mode == "screen" ? demo::RunOnThePersonsScreen(demo)
                                    : demo::RunOnVirtualScreen(demo);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        return Usage("bad arguments");
    }
    if (::getpid() != 1) {
        return Usage(
            "it runs as the first process of a PID namespace of its own: use scripts/demo");
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QuietImageWarnings();
    StopOnSignals();
    return RunDemo(options);
}
