#pragma once

#include "UniqueFd.h"

namespace platform {

// SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C, a closed terminal) turned from ending the
// process at once into a byte on a pipe, so that the event loop can end the program as its own
// exit does (through the one handler of TerminationHandler.h; a TerminationLatch holds them off
// meanwhile). While it lives; the earlier handling is back when it goes. One at a time per
// process. The pipe is never inherited.
class TerminationSignals {
  public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe could not be made: the signals end the process as before.
    bool watching() const { return static_cast<bool>(read_); }
    // Readable once a signal came.
    int fd() const { return read_.get(); }
    // The first of the signals that came since the last call; 0 for none. Never blocks.
    int Take();

  private:
    UniqueFd read_;
    UniqueFd write_;
};

}  // namespace platform
