#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "DemoPackage.h"
#include "DemoServer.h"

namespace demo {

// What every run of the demo shares.
struct Demo {
    const DemoPackage& package;
    DemoServer& server;
    // The run's folder: the program's user folders (home, config, data, runtime, tmp), its
    // output, the screenshots and the server's access log.
    std::filesystem::path run;
    // A scratch copy of the program runs, and the server offers the newer one first.
    bool update = false;
    // Bytes per second that the web seed and the peer each send.
    uint64_t rate = 8u << 20;
    int lifetimeSeconds = 600;

    std::filesystem::path screenshots() const { return run / "screenshots"; }
};

// Each run prints what it does, then a "sha256 ok <name>" or "sha256 MISMATCH <name>" line per
// package file, the statistics reports the server got and where everything is. They answer 0
// when every step happened and every file arrived whole, else 1.

// The window on a virtual screen of its own (Xvfb, trayer), clicked through as a person would,
// with a screenshot of each stage.
int RunOnVirtualScreen(const Demo& demo);
// The window on $DISPLAY for the person at the screen, until the program ends.
int RunOnThePersonsScreen(const Demo& demo);
// The headless front end, tw-download-headless-demo.
int RunHeadless(const Demo& demo);

}  // namespace demo
