/*
 * Passes exchanges from the reporting threads to one worker. Enqueue appends under `mutex_` and
 * wakes Run, which takes one exchange at a time and runs it with the mutex released, so others can
 * queue during a slow transfer. Drain waits until `pending_` is empty and `busy_` is false, as the
 * exchange under way is no longer in the deque.
 */
#include "stats/ReportQueue.h"

#include <glog/logging.h>

#include <exception>

namespace stats {

ReportQueue::ReportQueue() : worker_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

bool ReportQueue::Enqueue(Exchange exchange) {
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        full = pending_.size() >= kCapacity;
        if (!full) {
            pending_.push_back(std::move(exchange));
        }
    }
    if (full) {
        LOG(ERROR) << "Usage report queue full; report dropped.";
        return false;
    }
    wake_.notify_one();
    return true;
}

bool ReportQueue::Drain(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // Closing before the wait keeps new reports from prolonging it.
    closed_ = true;
    if (idle_.wait_for(lock, bound, [this] { return pending_.empty() && !busy_; })) {
        return true;
    }
    const size_t dropped = pending_.size() + (busy_ ? 1 : 0);
    pending_.clear();
    lock.unlock();
    worker_.request_stop();
    LOG(ERROR) << "Usage reports dropped at exit: " << dropped;
    return false;
}

void ReportQueue::Run(std::stop_token stop) {
    while (true) {
        Exchange exchange;
        {
            std::unique_lock lock(mutex_);
            // False only on a stop with nothing pending; exchanges still queued at a stop run
            // first, with the token already raised.
            if (!wake_.wait(lock, stop, [this] { return !pending_.empty(); })) {
                return;
            }
            exchange = std::move(pending_.front());
            pending_.pop_front();
            // Set under the same lock as the pop, or Drain could see an idle queue between the
            // two.
            busy_ = true;
        }
        try {
            exchange(stop);
        } catch (const std::exception& fault) {
            LOG(ERROR) << "Usage report failed: " << fault.what();
        } catch (...) {
            LOG(ERROR) << "Usage report failed.";
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

ReportQueue& ProcessReportQueue() {
    static ReportQueue queue;
    return queue;
}

bool DrainReports(std::chrono::milliseconds bound) {
    return ProcessReportQueue().Drain(bound);
}

}  // namespace stats
