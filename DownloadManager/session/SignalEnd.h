#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "platform/TerminationSignals.h"

namespace session {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the program at once: each one that
// comes calls `end` with its number on this thread's event loop, where the program runs its own
// exit. Logged.
class SignalEnd {
  public:
    explicit SignalEnd(std::function<void(int signal)> end);
    SignalEnd(const SignalEnd&) = delete;
    SignalEnd& operator=(const SignalEnd&) = delete;

  private:
    platform::TerminationSignals signals_;
    std::function<void(int)> end_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace session
