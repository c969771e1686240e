/*
 * Makes a non-blocking pipe, gives its write end to the shared signal handler and reads the
 * signals back as bytes from the other end.
 */
#include "TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include "TerminationHandler.h"

namespace platform {

TerminationSignals::TerminationSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    read_ = UniqueFd(ends[0]);
    write_ = UniqueFd(ends[1]);
    termination::Use();
    termination::SetWatchPipe(write_.get());
}

TerminationSignals::~TerminationSignals() {
    if (!watching()) {
        return;
    }
    // The handler must let go of the descriptor before the members close it, or a late signal
    // would go to a closed or reused number.
    termination::SetWatchPipe(-1);
    termination::Unuse();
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
