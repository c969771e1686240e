#include "TerminationHandler.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform::termination {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

std::mutex installing;  // Use and Unuse; never taken in the handler
int users = 0;
std::array<struct sigaction, kSignals.size()> earlier{};

std::atomic<int> holds{0};
std::atomic<int> noted{0};
std::atomic<int> watched{0};
std::atomic<int> watchPipe{-1};

// What was installed before, for a signal that comes with no hold and no pipe.
void HandleAsBefore(int signal, siginfo_t* info, void* context) {
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] != signal) {
            continue;
        }
        const struct sigaction& before = earlier[i];
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            before.sa_sigaction(signal, info, context);
        } else if (before.sa_handler == SIG_DFL) {
            // Pending until this handler returns, then it ends the process as it would have.
            ::sigaction(signal, &before, nullptr);
            ::raise(signal);
        } else if (before.sa_handler != SIG_IGN) {
            before.sa_handler(signal);
        }
    }
}

void Handle(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    const int fd = watchPipe.load();
    if (fd >= 0) {
        // Counted before the holds are read: a hold taken meanwhile sees the count (Watched).
        watched.fetch_add(1);
    }
    if (holds.load() > 0) {
        int none = 0;
        noted.compare_exchange_strong(none, signal);
    } else if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal to act on.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    } else {
        HandleAsBefore(signal, info, context);
    }
    errno = saved;
}

}  // namespace

void Use() {
    const std::lock_guard lock(installing);
    if (users++ > 0) {
        return;
    }
    struct sigaction handler {};
    handler.sa_sigaction = Handle;
    handler.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int signal : kSignals) {
        sigaddset(&handler.sa_mask, signal);  // one at a time
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &handler, &earlier[i]);
    }
}

void Unuse() {
    const std::lock_guard lock(installing);
    if (--users > 0) {
        return;
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &earlier[i], nullptr);
    }
}

void SetWatchPipe(int writeEnd) {
    watched.store(0);
    watchPipe.store(writeEnd);
}

void Hold() {
    holds.fetch_add(1);
}

int Release() {
    if (holds.fetch_sub(1) > 1) {
        return 0;
    }
    return noted.exchange(0);
}

int Noted() {
    return noted.load();
}

void ForgetNoted() {
    noted.store(0);
}

int Watched() {
    return watched.load();
}

}  // namespace platform::termination
