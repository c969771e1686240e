#include "TerminationLatch.h"

#include <signal.h>

#include <array>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
std::atomic<int> noted{0};
std::array<struct sigaction, kSignals.size()> earlier{};

void Note(int signal) {
    noted.store(signal);
}

}  // namespace

TerminationLatch::TerminationLatch() {
    noted.store(0);
    struct sigaction latch {};
    latch.sa_handler = Note;
    sigemptyset(&latch.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &latch, &earlier[i]);
    }
}

TerminationLatch::~TerminationLatch() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &earlier[i], nullptr);
    }
    if (const int signal = noted.exchange(0); signal != 0) {
        ::raise(signal);
    }
}

bool TerminationLatch::caught() const {
    return noted.load() != 0;
}

void TerminationLatch::Forget() {
    noted.store(0);
}

}  // namespace platform
