#pragma once

#include <filesystem>
#include <functional>
#include <string>

// What an update procedure asks of the program when it hands over: end this process at once,
// after starting `program` with `commandLine` when it names one. The program does it on the
// procedure's own thread, without waiting for the window's (a dialog may hold that one).
struct Handover {
    std::filesystem::path program;  // empty: the successor already runs, or nothing is started
    std::string commandLine;
    // When `program` cannot be started: runs instead of the end (on the procedure's thread,
    // while its host lives), and the process goes on. Without it the process ends all the same.
    std::function<void()> notStarted;
};

// Starts the hand-over's program, when it names one. True when the process is to end now; false
// when the program could not be started and `notStarted` ran.
bool StartSuccessor(const Handover& handover);
