#pragma once

#include <condition_variable>
#include <mutex>

namespace session {

// An event that wakes one waiter and then resets itself; a signal with nobody waiting is kept
// for the next wait.
class AutoResetEvent {
  public:
    void Signal();
    void Wait();
    // Forgets a signal nobody took.
    void Reset();

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

}  // namespace session
