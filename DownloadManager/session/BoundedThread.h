#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace session {

// A thread that is joined within a bound or let go: its body must own (or share) everything it
// touches, so that a thread still running when its owner goes harms nothing.
class BoundedThread {
  public:
    BoundedThread() = default;
    explicit BoundedThread(std::function<void()> body);
    // Joins within kDefaultBound, else lets the thread run on.
    ~BoundedThread();
    BoundedThread(BoundedThread&&) = default;
    BoundedThread& operator=(BoundedThread&&);

    static constexpr std::chrono::milliseconds kDefaultBound{2000};

    // True when no thread runs (none started, or its body has returned).
    bool Finished() const;
    // Waits at most `bound` for the body to return and joins the thread; a thread that is still
    // running is let go. True when it was joined (or none ran).
    bool JoinFor(std::chrono::milliseconds bound);

  private:
    struct Done {
        std::mutex mutex;
        std::condition_variable returned;
        bool finished = false;
    };
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

}  // namespace session
