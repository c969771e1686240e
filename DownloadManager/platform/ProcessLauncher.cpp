/*
 * Starts, polls and ends child processes with fork, exec and waitpid. StartProgram builds the
 * argument vector once and hands it to ForkExec, whose child reports a failed exec through a
 * close-on-exec pipe, so the caller gets an errno and not just an exit status. The process id it
 * yields is later given to ProgramEnded or EndProgram. Whichever of them sees the end reaps the
 * child, and the system may then give that id to another process.
 */
#include "ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "UniqueFd.h"

namespace platform {
namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecInChild(const char* program, char* const* argv, int reportFd) {
    // Blocked and ignored signals stay so across exec, so the new program would otherwise start
    // with this process's mask and SIGPIPE setting.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Nothing open in this process leaks into the new program; the report pipe closes on exec.
    if (reportFd > 3) {
        ::syscall(SYS_close_range, 3U, static_cast<unsigned>(reportFd - 1), 0U);
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(reportFd + 1), ~0U, 0U);
    ::execv(program, argv);
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// Forks and executes; 0 when the exec succeeded, else its errno.
int ForkExec(const std::string& program, std::vector<char*>& argv, ProcessId* processId) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    UniqueFd reader(report[0]);
    UniqueFd writer(report[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return errno;
    }
    if (child == 0) {
        ExecInChild(program.c_str(), argv.data(), writer.get());
    }
    // The parent's write end must be closed before the read: end of file, which stands for a
    // successful exec, comes only when no writer is left.
    writer.close();
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(reader.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    // A whole int means that the exec failed and the child is exiting, so it is reaped here and
    // leaves no zombie.
    if (got == static_cast<ssize_t>(sizeof childError)) {
        ::waitpid(child, nullptr, 0);
        return childError != 0 ? childError : ENOEXEC;
    }
    if (processId != nullptr) {
        *processId = child;
    }
    return 0;
}

}  // namespace

int StartProgram(const std::filesystem::path& program, const std::string& commandLine,
                 ProcessId* processId) {
    std::string programText = program.string();
    std::string argument = commandLine;
    // The pointers refer to programText and argument, which must stay unchanged through all
    // attempts.
    std::vector<char*> argv{programText.data()};
    if (!argument.empty()) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A program file written a moment ago may still be open for writing in a child that another
    // thread forked; that passes within moments.
    int error = 0;
    // Twenty tries with 50 ms after each ETXTBSY make about one second in all; another result ends
    // the loop at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        error = ForkExec(programText, argv, processId);
        if (error != ETXTBSY) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return error;
}

bool ProgramEnded(ProcessId processId) {
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(processId, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // waitpid gives 0 while the child runs, its id once it has ended and -1 for an id that is no
    // child, so the last two count as ended.
    return reaped != 0;
}

void EndProgram(ProcessId processId, std::chrono::milliseconds grace) {
    if (ProgramEnded(processId)) {
        return;
    }
    ::kill(processId, SIGTERM);
    // A grace of zero skips the loop and goes straight to SIGKILL.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ProgramEnded(processId)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(processId, SIGKILL);
    while (::waitpid(processId, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ProcessId OwnProcessId() {
    return ::getpid();
}

void EndOwnProcess() {
    ::_exit(0);
}

}  // namespace platform
