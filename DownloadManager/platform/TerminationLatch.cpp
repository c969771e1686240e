#include "TerminationLatch.h"

#include <signal.h>

#include "TerminationHandler.h"

namespace platform {

TerminationLatch::TerminationLatch() {
    termination::Use();
    termination::Hold();
    // Read after the hold is taken: a signal not counted here finds the hold and is noted.
    cameBefore_ = termination::Watched() > 0;
}

TerminationLatch::~TerminationLatch() {
    const int signal = termination::Release();
    termination::Unuse();
    if (signal != 0) {
        ::raise(signal);
    }
}

bool TerminationLatch::caught() const {
    return cameBefore_ || termination::Noted() != 0;
}

void TerminationLatch::Forget() {
    termination::ForgetNoted();
}

}  // namespace platform
