#pragma once

#include <atomic>

namespace platform {

// Holds off SIGTERM, SIGINT and SIGHUP while it lives: one that arrives is only noted (caught()),
// so that a step which must not be cut in half (the self-update's swap of the program file) can
// finish or undo itself first. When it goes, the earlier handling is back, and a signal that was
// noted is raised again, to be handled as it would have been. One latch at a time per process.
class TerminationLatch {
  public:
    TerminationLatch();
    ~TerminationLatch();
    TerminationLatch(const TerminationLatch&) = delete;
    TerminationLatch& operator=(const TerminationLatch&) = delete;

    bool caught() const;
    // The next destruction raises nothing, for a process that ends on its own once its step is
    // done (the signal asked for no more than that).
    void Forget();
};

}  // namespace platform
