#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Desktop.h"
#include "PackageServer.h"
#include "ProgramRun.h"
#include "ScratchFolder.h"

// The demo product's program as a player runs it: on a desktop of the test's own, with the
// user's folders (settings, temporary, runtime, home) in a scratch folder, the demo's product
// server on its fixed port when the test serves one. The program runs from a scratch copy, so
// that a self-update never touches the build folder.
class DemoProgramTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kDemoPort = 18238;
    static constexpr const char* kProductName = "TwDemoProduct";
    static constexpr const char* kTitle = "^Demo Valedownloader$";

    void SetUp() override;

    // The demo's product server with these files (2 MiB each unless told).
    void Serve(fixtures::PackageServer::Options options);
    static fixtures::PackageServer::Options Files(std::vector<std::string> names,
                                                  uint64_t size = 2u << 20);

    std::unique_ptr<fixtures::ProgramRun> Start(std::vector<std::string> arguments = {},
                                                const fixtures::ProgramRun::Environment& = {});
    // The program's main window once it shows.
    std::optional<fixtures::Desktop::Window> MainWindow(const fixtures::ProgramRun& run);
    // A point of the main window, in its own coordinates.
    bool ClickAt(fixtures::Desktop::Window window, QPoint at, int count = 1);
    // The token the running window published (MainFrm).
    std::optional<uint32_t> PublishedWindow() const;
    // What the programs logged, every log file of the product's temporary folder.
    std::string Logged() const;
    // What the programs wrote to standard output and error.
    std::string Output() const;

    std::filesystem::path ProductTemp() const { return scratch_ / "tmp" / kProductName; }

    // First, so that it goes last: after every server and program.
    fixtures::OrphanReaper reaper_;
    fixtures::ScratchFolder scratch_;
    std::unique_ptr<fixtures::Desktop> desktop_;
    std::unique_ptr<fixtures::PackageServer> server_;
    std::filesystem::path program_;
    int runs_ = 0;
};
