#pragma once

#include <chrono>
#include <cstdint>

namespace kit {

// When a transfer's own web seeds are asked again. The engine never asks again, in that
// transfer, a web seed that answered an error status or a redirect it would not follow, and
// leaves its requests with one that trickles for as long as it trickles. Looked at once a second
// while the transfer downloads: without a web-seed connection for the pause, the web seeds are
// put back fresh (the pause doubling from kFirstPause to kLongestPause, and starting over once
// payload comes from them); a connection holding requests that brought no block for kStallTime
// is dropped, so that its requests go to the next try or to other sources.
class WebSeedRetry {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFirstPause = std::chrono::seconds(5);
    static constexpr Clock::duration kLongestPause = std::chrono::seconds(40);
    static constexpr Clock::duration kStallTime = std::chrono::seconds(30);

    struct Look {
        bool downloading = false;  // the transfer wants data: not complete, paused or failed
        bool connected = false;    // a web-seed connection is up
        bool holding = false;      // and it holds requests
        uint64_t received = 0;     // web-seed payload since the last look
    };
    enum class Step {
        None,
        Drop,   // take the web seeds away (their connections and requests go)
        Renew,  // put them back fresh
    };

    Step Next(const Look& look, Clock::time_point now);

  private:
    bool started_ = false;
    bool dropped_ = false;
    Clock::duration pause_ = kFirstPause;
    Clock::time_point lastConnected_;
    Clock::time_point lastProgress_;
    Clock::time_point lastTry_;
};

}  // namespace kit
