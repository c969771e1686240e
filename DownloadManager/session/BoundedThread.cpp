/*
 * Runs a body on a thread and records its return in a Done block that thread and owner share.
 * JoinFor waits on that block, then joins or detaches, so a detached thread can still set its flag
 * after the owner is gone.
 */
#include "BoundedThread.h"

namespace session {

BoundedThread::BoundedThread(std::function<void()> body) : done_(std::make_shared<Done>()) {
    thread_ = std::thread([done = done_, body = std::move(body)] {
        body();
        {
            std::lock_guard lock(done->mutex);
            done->finished = true;
        }
        done->returned.notify_all();
    });
}

BoundedThread::~BoundedThread() {
    JoinFor(kDefaultBound);
}

BoundedThread& BoundedThread::operator=(BoundedThread&& other) {
    if (this != &other) {
        // Assigning over a joinable std::thread would end the program, so the old thread is joined
        // or let go first.
        JoinFor(kDefaultBound);
        done_ = std::move(other.done_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

bool BoundedThread::Finished() const {
    if (!thread_.joinable()) {
        return true;
    }
    std::lock_guard lock(done_->mutex);
    return done_->finished;
}

bool BoundedThread::JoinFor(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) {
        return true;
    }
    bool finished = false;
    {
        std::unique_lock lock(done_->mutex);
        finished = done_->returned.wait_for(lock, bound, [this] { return done_->finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
    return finished;
}

}  // namespace session
