#pragma once

#include <QString>

#include <string_view>

#include "config/ProductConfig.h"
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

// The last step of a program once its session closed: stops the kit, which saves every resume
// file, and gives the queued usage reports a bounded time to go out.
void EndOfRun();

}  // namespace session
