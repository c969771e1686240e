#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace stats {

// Runs the exchanges of usage reports one after another, in the order they were queued, on a
// thread of its own, so that whoever reports (the window's poll, the kit's state hooks) never
// waits on the network. An exchange is handed a stop token that is raised when the queue is
// drained for exit or destroyed; it should then end promptly.
class ReportQueue {
  public:
    using Exchange = std::function<void(std::stop_token)>;

    // Reports waiting beyond this many are dropped: a dead endpoint must not grow memory.
    static constexpr size_t kCapacity = 64;

    ReportQueue();
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // False when the queue is full or has been drained; the exchange is then dropped.
    bool Enqueue(Exchange exchange);

    // Waits at most `bound` for every queued exchange to finish. What is left then is dropped
    // and logged, and the exchange under way is stopped. The queue takes nothing afterwards.
    // True when everything was sent in time.
    bool Drain(std::chrono::milliseconds bound);

  private:
    void Run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Exchange> pending_;
    bool busy_ = false;
    bool closed_ = false;
    std::jthread worker_;  // last: it starts once everything above exists, and stops first
};

// The queue of the process's own reports, the only one the program has. It is made at the first
// report and lasts the whole run, since the kit's state hooks report from any engine the run
// starts; the end of the run drains and closes it (DrainReports), and its thread is joined at
// exit at the latest. A report after the drain is dropped.
ReportQueue& ProcessReportQueue();

// Drains ProcessReportQueue() at the end of the run: waits at most `bound`, then drops and logs
// what is left.
bool DrainReports(std::chrono::milliseconds bound);

}  // namespace stats
