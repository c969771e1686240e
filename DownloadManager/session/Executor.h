#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace session {

// Runs tasks on threads of its own, one per lane: a lane runs its tasks one after another in the
// order they were posted and never waits for another lane's. The destructor lets every task
// posted so far run and joins the threads, so each task must end within a bound of its own once
// its owner asked it to stop. Our own mutex and condition variable, so that ThreadSanitizer sees
// the order they give.
class Executor {
  public:
    using Task = std::function<void()>;

    explicit Executor(size_t lanes);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void Post(size_t lane, Task task);
    // True when no lane has a task queued or running.
    bool Idle() const;

  private:
    struct Lane {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool running = false;
        bool stopping = false;
        std::thread thread;
    };

    static void Run(Lane& lane);

    std::vector<std::unique_ptr<Lane>> lanes_;
};

}  // namespace session
