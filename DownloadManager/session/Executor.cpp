/*
 * Gives each lane a thread that sleeps on the lane's condition variable, takes tasks from the
 * front of its queue and runs them outside the lock, so Post and Idle are not held up by a running
 * task.
 */
#include "Executor.h"

namespace session {

Executor::Executor(size_t lanes) {
    for (size_t k = 0; k < lanes; ++k) {
        auto lane = std::make_unique<Lane>();
        lane->thread = std::thread([raw = lane.get()] { Run(*raw); });
        lanes_.push_back(std::move(lane));
    }
}

Executor::~Executor() {
    // Every lane is told to stop before the first join, so the lanes drain their queues side by
    // side.
    for (auto& lane : lanes_) {
        {
            std::lock_guard lock(lane->mutex);
            lane->stopping = true;
        }
        lane->wake.notify_one();
    }
    for (auto& lane : lanes_) {
        lane->thread.join();
    }
}

void Executor::Post(size_t lane, Task task) {
    Lane& target = *lanes_.at(lane);
    {
        std::lock_guard lock(target.mutex);
        target.tasks.push_back(std::move(task));
    }
    target.wake.notify_one();
}

bool Executor::Idle() const {
    for (const auto& lane : lanes_) {
        std::lock_guard lock(lane->mutex);
        if (lane->running || !lane->tasks.empty()) {
            return false;
        }
    }
    return true;
}

void Executor::Run(Lane& lane) {
    std::unique_lock lock(lane.mutex);
    for (;;) {
        lane.wake.wait(lock, [&] { return lane.stopping || !lane.tasks.empty(); });
        if (lane.tasks.empty()) {
            return;  // stopping, and nothing left to run
        }
        Task task = std::move(lane.tasks.front());
        lane.tasks.pop_front();
        // Set under the same lock as the pop, so Idle cannot see an empty queue while the task
        // taken from it is still to run.
        lane.running = true;
        lock.unlock();
        task();
        // The task's captures go before the lane counts as idle.
        task = nullptr;
        lock.lock();
        lane.running = false;
    }
}

}  // namespace session
