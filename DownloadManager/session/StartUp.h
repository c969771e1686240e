#pragma once

#include <QString>

#include <string_view>

#include "config/ProductConfig.h"
#include "net/Handover.h"
#include "session/StartMode.h"

namespace session {

// What start-up hands to the program's window (or its headless stand-in).
struct StartUp {
    ProductConfig product;
    StartOptions start;
};

// The start-up steps before the single-instance check: reads the product configuration, sets up
// logging in the product's temporary folder with the program's full path, takes the statistics
// endpoint, and reads the start mode from the command line.
StartUp BeginStartUp(std::string_view configurationText, const QString& commandLine);

// What the program does with an update procedure's hand-over, on the procedure's thread: starts
// its program and ends the process at once with status 0, without waiting for the window's
// thread or running the end of the run (what comes next takes over). Returns only when the
// program could not be started and the hand-over says to go on.
void EndForHandover(const Handover& handover);

// The last step of a program once its session closed: stops the kit, which saves every resume
// file, and gives the queued usage reports a bounded time to go out.
void EndOfRun();

}  // namespace session
