#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace uitest {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Waits for the process to end, at most `bound`; true when it did.
bool WaitEnded(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A number of this process's own. Servers in different network namespaces could all be :0 as
// far as their sockets go, but each compiles its keymap into a shared folder under a name made
// from its number: two servers with one number now and then read each other's half-written
// keymap and die ("Failed to activate virtual core keyboard").
int DisplayNumber() {
    return 100 + static_cast<int>(::getpid() % 30000);
}

}  // namespace

XvfbServer::~XvfbServer() {
    Stop();
}

std::string XvfbServer::Start(const std::vector<std::string>& extraArguments) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    constexpr int kChildFd = 3;
    std::vector<std::string> arguments = {"Xvfb",         ":" + std::to_string(DisplayNumber()),
                                          "-displayfd",   std::to_string(kChildFd),
                                          "-screen",      "0",
                                          "1280x1024x24", "-nolisten",
                                          "tcp",          "-br"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server dies with the test, however the test ends (a sanitizer's halt, a time-out).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // The write end goes to the server without close-on-exec, at a known number.
        ::dup2(pipeFds[1], kChildFd);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    const int spawnError = pid_ < 0 ? errno : 0;
    ::close(pipeFds[1]);
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        pid_ = -1;
        return std::string("cannot start Xvfb: ") + std::strerror(spawnError);
    }
    std::string number;
    pollfd readable{pipeFds[0], POLLIN, 0};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[16];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        number.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        Stop();
        return "Xvfb gave no display number";
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return {};
}

void XvfbServer::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!WaitEnded(pid_, kStopTimeout)) {
        ::kill(pid_, SIGKILL);
        WaitEnded(pid_, kStopTimeout);
    }
    pid_ = -1;
}

}  // namespace uitest
