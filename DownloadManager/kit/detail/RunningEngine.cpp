#include "kit/detail/RunningEngine.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "kit/detail/ProcessWide.h"

namespace kit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a stop waits for the resume saves, and then for callers still inside an operation.
constexpr auto kSaveWait = 10s;
constexpr auto kEndWait = 10s;

class EngineOwner {
  public:
    // The process-wide part is made first, so that it is still there for the stop at exit.
    EngineOwner() { Process(); }

    bool Start(const StartParams& params) {
        std::lock_guard lifecycle(lifecycle_);
        if (Running()) {
            return true;
        }
        // An engine that a caller held past its stop may still have its ports.
        WaitForEnd(Clock::now() + kEndWait);
        auto engine = Own(Engine::Create(params, Process().limits.Current()));
        if (!engine) {
            return false;
        }
        {
            std::lock_guard lock(runningMutex_);
            running_ = engine;
        }
        // A limit set while the engine was being made reaches it now.
        Process().limits.ApplyCurrent(
            [&engine](const SpeedLimits::Values& limits) { engine->ApplyLimits(limits); });
        return true;
    }

    std::shared_ptr<Engine> Running() const {
        std::lock_guard lock(runningMutex_);
        return running_;
    }

    void Stop() {
        std::lock_guard lifecycle(lifecycle_);
        std::shared_ptr<Engine> engine;
        {
            std::lock_guard lock(runningMutex_);
            engine = std::move(running_);  // from here on callers find none
        }
        if (!engine) {
            return;
        }
        engine->SaveAll(Clock::now() + kSaveWait);
        engine.reset();
        WaitForEnd(Clock::now() + kEndWait);
    }

  private:
    // Holds the engine and counts it alive until its last holder lets go.
    class Owned {
      public:
        Owned(EngineOwner& owner, std::unique_ptr<Engine> engine)
            : owner_(owner), engine_(std::move(engine)) {}
        ~Owned() {
            engine_.reset();
            owner_.Ended();
        }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        Engine* get() const { return engine_.get(); }

      private:
        EngineOwner& owner_;
        std::unique_ptr<Engine> engine_;
    };

    std::shared_ptr<Engine> Own(std::unique_ptr<Engine> engine) {
        if (!engine) {
            return nullptr;
        }
        {
            std::lock_guard lock(endMutex_);
            ++alive_;
        }
        auto owned = std::make_shared<Owned>(*this, std::move(engine));
        return std::shared_ptr<Engine>(owned, owned->get());
    }

    void Ended() {
        {
            std::lock_guard lock(endMutex_);
            --alive_;
        }
        ended_.notify_all();
    }

    void WaitForEnd(Clock::time_point deadline) {
        std::unique_lock lock(endMutex_);
        ended_.wait_until(lock, deadline, [this] { return alive_ == 0; });
    }

    std::mutex lifecycle_;  // one start or stop at a time
    mutable std::mutex runningMutex_;
    std::shared_ptr<Engine> running_;
    std::mutex endMutex_;
    std::condition_variable ended_;
    int alive_ = 0;  // engines not yet ended
};

EngineOwner& Owner() {
    static EngineOwner owner;
    return owner;
}

void StopAtExit() {
    Owner().Stop();
}

void ApplyToRunning(const SpeedLimits::Values& limits) {
    if (const auto engine = RunningEngine()) {
        engine->ApplyLimits(limits);
    }
}

}  // namespace

bool StartEngine(const StartParams& params) {
    EngineOwner& owner = Owner();
    // Registered after the owner exists, so it runs before the owner is destroyed.
    static const bool stopsAtExit = std::atexit(StopAtExit) == 0;
    (void)stopsAtExit;
    return owner.Start(params);
}

std::shared_ptr<Engine> RunningEngine() {
    return Owner().Running();
}

void StopEngine() {
    Owner().Stop();
}

void SetUploadLimit(int bytesPerSecond) {
    Process().limits.SetUpload(bytesPerSecond, ApplyToRunning);
}

void SetDownloadLimit(int bytesPerSecond) {
    Process().limits.SetDownload(bytesPerSecond, ApplyToRunning);
}

}  // namespace kit
