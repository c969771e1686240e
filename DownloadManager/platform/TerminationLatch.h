#pragma once

namespace platform {

// Holds off SIGTERM, SIGINT and SIGHUP while it lives: one that arrives is only noted, so that a
// step which must not be cut in half (the self-update's swap of the program file) can finish or
// undo itself first. When it goes, a noted signal is raised again and goes where it would have
// gone (the program's clean end when TerminationSignals watches, else the earlier handling).
class TerminationLatch {
  public:
    TerminationLatch();
    ~TerminationLatch();
    TerminationLatch(const TerminationLatch&) = delete;
    TerminationLatch& operator=(const TerminationLatch&) = delete;

    // A signal came while the latch lives, or one had already reached the program before it was
    // taken (the program's end is then under way): the step should not begin, or should undo.
    bool caught() const;
    // The next destruction raises nothing, for a process that ends on its own once its step is
    // done (the signal asked for no more than that).
    void Forget();

  private:
    bool cameBefore_ = false;
};

}  // namespace platform
