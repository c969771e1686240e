#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

// The disk back end's worker threads. Each lane runs its jobs in order on one thread, so jobs on
// one piece (its writes, then its hash) never race; different pieces go to different lanes.
class DiskLanes {
  public:
    using Job = std::function<void()>;

    explicit DiskLanes(int count);
    ~DiskLanes();
    DiskLanes(const DiskLanes&) = delete;
    DiskLanes& operator=(const DiskLanes&) = delete;

    int count() const { return static_cast<int>(lanes_.size()); }

    void Post(int lane, Job job);

    // Runs `then` once every job posted before has run, while every lane waits for it: nothing
    // else runs beside it. After Stop, runs it at once.
    void Barrier(Job then);

    // Runs what is queued, then ends the threads; later posts run at once on the caller.
    void Stop();

  private:
    struct Lane {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool stopping = false;
        std::thread thread;
    };

    static void Run(Lane& lane);

    std::vector<std::unique_ptr<Lane>> lanes_;
    bool stopped_ = false;
};

}  // namespace kit
