/*
 * Runs one worker loop that sleeps until the earliest due time, a wake or the stop. Each pass
 * takes the wake flag under the mutex, then runs the wake handler and the due tasks with the mutex
 * released, so Wake() never waits for them.
 */
#include "kit/detail/KitThread.h"

#include <algorithm>
#include <utility>

#include "kit/detail/FaultGuard.h"

namespace kit {
namespace {

using Clock = std::chrono::steady_clock;
// With no task of its own the thread waits for wake-ups only; it looks up now and then anyway.
constexpr auto kIdleWait = std::chrono::hours(1);

}  // namespace

KitThread::KitThread(const char* wakeName, std::function<void()> onWake, std::vector<Task> tasks)
    : wakeName_(wakeName),
      onWake_(std::move(onWake)),
      tasks_(std::move(tasks)),
      thread_([this] { Run(); }) {}

KitThread::~KitThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The join lets a pass in progress finish, since stopping_ is looked at only between passes.
    changed_.notify_all();
    thread_.join();
}

void KitThread::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void KitThread::Run() {
    std::vector<Clock::time_point> due;
    for (const Task& task : tasks_) {
        due.push_back(Clock::now() + task.interval());
    }
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto next =
            due.empty() ? Clock::now() + kIdleWait : *std::min_element(due.begin(), due.end());
        changed_.wait_until(lock, next, [this] { return woken_ || stopping_; });
        if (stopping_) {
            break;
        }
        // Wakes that came before this point share one run; one arriving later sets the flag again
        // and brings another pass.
        const bool woken = std::exchange(woken_, false);
        lock.unlock();
        if (woken) {
            GuardedVoid(__FILE_NAME__, wakeName_, __LINE__, onWake_);
        }
        for (size_t i = 0; i < tasks_.size(); ++i) {
            if (Clock::now() >= due[i]) {
                GuardedVoid(__FILE_NAME__, tasks_[i].name, __LINE__, tasks_[i].run);
                // Counted from the end of the run, so a slow task skips missed turns instead of
                // catching up.
                due[i] = Clock::now() + tasks_[i].interval();
            }
        }
        lock.lock();
    }
}

}  // namespace kit
