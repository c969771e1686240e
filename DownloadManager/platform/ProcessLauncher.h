#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

// A process as the system numbers it.
using ProcessId = int;

// Starts `program` with `commandLine` as its one argument (no argument when it is empty); the
// program's name is not repeated in front of it. The new process inherits the environment but
// no open files besides standard input, output and error. Returns 0 once the program runs,
// else the errno of the failure (also when the program could not be executed).
int StartProgram(const std::filesystem::path& program, const std::string& commandLine,
                 ProcessId* processId = nullptr);

// Whether a program this process started has ended (it is reaped then); also true for a
// process that is not this one's child.
bool ProgramEnded(ProcessId processId);

// Ends a program this process started: SIGTERM, then SIGKILL after `grace`; reaps it.
void EndProgram(ProcessId processId, std::chrono::milliseconds grace);

ProcessId OwnProcessId();

// Ends the calling process at once with exit status 0, without running destructors or other
// threads' work.
[[noreturn]] void EndOwnProcess();

}  // namespace platform
