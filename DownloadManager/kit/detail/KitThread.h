#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

// The kit's own thread. It sleeps until woken (the engine has notices for it) or until a task of
// its own falls due; a fault inside a task is recorded and the thread goes on.
class KitThread {
  public:
    struct Task {
        const char* name;                                     // for the fault log
        std::function<std::chrono::milliseconds()> interval;  // read again after each run
        std::function<void()> run;
    };

    // `onWake` runs after one or more calls of Wake(); each of `tasks` runs once its interval has
    // passed since it last ran (or since the start). The names go into the fault log.
    KitThread(const char* wakeName, std::function<void()> onWake, std::vector<Task> tasks);
    // Stops and joins.
    ~KitThread();
    KitThread(const KitThread&) = delete;
    KitThread& operator=(const KitThread&) = delete;

    // From any thread, within the engine's own calls too: never blocks for long.
    void Wake();

  private:
    void Run();

    const char* wakeName_;
    std::function<void()> onWake_;
    std::vector<Task> tasks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = true;  // the first run looks for notices at once
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace kit
