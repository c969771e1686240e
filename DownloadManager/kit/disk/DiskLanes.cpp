/*
 * Runs jobs on a fixed set of threads, each with its own queue, lock and wake-up. Post picks the
 * queue, Run empties it in order, and Barrier puts one meeting job into each. The stopped flag has
 * no lock, so Stop must not overlap Post or Barrier on another thread.
 */
#include "kit/disk/DiskLanes.h"

#include <algorithm>

namespace kit {

DiskLanes::DiskLanes(int count) {
    for (int i = 0; i < std::max(count, 1); ++i) {
        auto lane = std::make_unique<Lane>();
        lane->thread = std::thread([raw = lane.get()] { Run(*raw); });
        lanes_.push_back(std::move(lane));
    }
}

DiskLanes::~DiskLanes() {
    Stop();
}

void DiskLanes::Post(int lane, Job job) {
    if (stopped_) {
        job();
        return;
    }
    // With four lanes, number 5 goes to lane 1; equal numbers share a thread and keep their order.
    Lane& target = *lanes_[static_cast<size_t>(lane) % lanes_.size()];
    {
        std::lock_guard lock(target.mutex);
        target.jobs.push_back(std::move(job));
    }
    target.wake.notify_one();
}

void DiskLanes::Barrier(Job then) {
    if (stopped_) {
        then();
        return;
    }
    struct Meeting {
        std::mutex mutex;
        std::condition_variable done;
        int waiting;
        bool over = false;
        Job then;
    };
    auto meeting = std::make_shared<Meeting>();
    meeting->waiting = count();
    meeting->then = std::move(then);
    for (int i = 0; i < count(); ++i) {
        Post(i, [meeting] {
            std::unique_lock lock(meeting->mutex);
            // With three lanes the count falls to 2 and 1, whose lanes wait; the one reaching 0
            // runs `then`.
            if (--meeting->waiting > 0) {
                meeting->done.wait(lock, [&] { return meeting->over; });
                return;
            }
            meeting->then();
            meeting->over = true;
            meeting->done.notify_all();
        });
    }
}

void DiskLanes::Stop() {
    if (stopped_) {
        return;
    }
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
    // Set after the joins, so jobs run on the caller cannot overlap queued ones.
    stopped_ = true;
}

void DiskLanes::Run(Lane& lane) {
    std::unique_lock lock(lane.mutex);
    for (;;) {
        lane.wake.wait(lock, [&] { return lane.stopping || !lane.jobs.empty(); });
        if (lane.jobs.empty()) {
            return;  // stopping, and nothing left
        }
        Job job = std::move(lane.jobs.front());
        lane.jobs.pop_front();
        // Unlocked while the job runs, so that others, and the job itself, can post to this lane.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace kit
