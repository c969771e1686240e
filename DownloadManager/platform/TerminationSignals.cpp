#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
std::atomic<int> pipeEnd{-1};

void Forward(int signal) {
    const int saved = errno;
    const int fd = pipeEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal to act on.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    read_ = UniqueFd(ends[0]);
    write_ = UniqueFd(ends[1]);
    pipeEnd.store(write_.get());
    struct sigaction forward {};
    forward.sa_handler = Forward;
    forward.sa_flags = SA_RESTART;
    sigemptyset(&forward.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &forward, &earlier_[i]);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!watching()) {
        return;
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &earlier_[i], nullptr);
    }
    pipeEnd.store(-1);
}

int TerminationSignals::Take() {
    int first = 0;
    unsigned char bytes[16];
    ssize_t count = 0;
    while (watching() && (count = ::read(read_.get(), bytes, sizeof bytes)) > 0) {
        if (first == 0) {
            first = bytes[0];
        }
    }
    return first;
}

}  // namespace platform
