/*
 * Sets up and drives a real copy of the demo program for the tests built on this fixture. SetUp
 * first points the user's folders into the scratch folder, then opens a desktop and copies the
 * program, so that a program started later inherits that environment. Start, MainWindow and
 * ClickAt run it and act on its window, while PublishedWindow, Logged and Output read back what it
 * left in its settings, log files and output files. A test that wants the product server calls
 * Serve before Start.
 */
#include <gtest/gtest.h>

#include "DemoProgram.h"

#include <cstdlib>

#include "UserFolders.h"
#include "config/SettingsStore.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void DemoProgramTest::SetUp() {
    fixtures::UseScratchUserFolders(scratch_.path(), {"app"});
    // The program talks to no login manager of the machine's.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    desktop_ = std::make_unique<fixtures::Desktop>();
    ASSERT_EQ(desktop_->error(), "");
    program_ = scratch_ / "app" / "tw-download-demo";
    fs::copy_file(WINDOW_DEMO, program_);
}

fixtures::PackageServer::Options DemoProgramTest::Files(std::vector<std::string> names,
                                                        uint64_t size) {
    fixtures::PackageServer::Options options;
    for (auto& name : names) {
        options.files.push_back({std::move(name), size});
    }
    return options;
}

void DemoProgramTest::Serve(fixtures::PackageServer::Options options) {
    options.port = kDemoPort;
    options.prefix = "/demo";
    options.infoName = "DemoDownloaderInfo.ini";
    server_ = std::make_unique<fixtures::PackageServer>(std::move(options));
    ASSERT_EQ(server_->error(), "");
}

std::unique_ptr<fixtures::ProgramRun> DemoProgramTest::Start(
    std::vector<std::string> arguments, const fixtures::ProgramRun::Environment& environment) {
    // Each start gets a new number and so its own file, the second writing to output-2.txt,
    // because Output later joins the files 1 to runs_ in start order.
    const fs::path output = scratch_ / ("output-" + std::to_string(++runs_) + ".txt");
    return std::make_unique<fixtures::ProgramRun>(program_, std::move(arguments), output,
                                                  environment);
}

std::optional<fixtures::Desktop::Window> DemoProgramTest::MainWindow(
    const fixtures::ProgramRun& run) {
    return desktop_->WaitForWindow(run.pid(), kTitle, 20s);
}

bool DemoProgramTest::ClickAt(fixtures::Desktop::Window window, QPoint at, int count) {
    // Geometry gives the window's place on the desktop, so the point (510, 24) in a window at
    // (100, 50) is clicked at (610, 74); without a geometry nothing is clicked and the answer is
    // false.
    const std::optional<QRect> place = desktop_->Geometry(window);
    return place && desktop_->Click(place->topLeft() + at, count);
}

std::optional<uint32_t> DemoProgramTest::PublishedWindow() const {
    DownloadSettings settings;
    const SettingsStore store(QStringLiteral("Software\\Tarrowen\\TwDemoDownloader"), settings,
                              {[](int) {}, [](int) {}});
    return store.ReadMainWindow();
}

std::string DemoProgramTest::Logged() const {
    std::string text;
    std::error_code error;
    // With the error code a missing folder yields no entries and an empty text instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(ProductTemp(), error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(".log.") != std::string::npos) {
            text += fixtures::ReadFile(entry.path());
        }
    }
    return text;
}

std::string DemoProgramTest::Output() const {
    std::string text;
    for (int run = 1; run <= runs_; ++run) {
        text += fixtures::ReadFile(scratch_ / ("output-" + std::to_string(run) + ".txt"));
    }
    return text;
}
