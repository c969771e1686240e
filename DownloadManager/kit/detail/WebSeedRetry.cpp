#include "kit/detail/WebSeedRetry.h"

#include <algorithm>
#include <utility>

namespace kit {

WebSeedRetry::Step WebSeedRetry::Next(const Look& look, Clock::time_point now) {
    if (!started_ || !look.downloading) {
        // The engine gets its own first try; a transfer that stops wanting data gets back what
        // was dropped, so that its resume file names every web seed.
        started_ = true;
        pause_ = kFirstPause;
        lastConnected_ = lastProgress_ = lastTry_ = now;
        return std::exchange(dropped_, false) ? Step::Renew : Step::None;
    }
    if (look.received > 0) {
        pause_ = kFirstPause;
        lastProgress_ = now;
    }
    if (look.connected) {
        lastConnected_ = now;
        if (!look.holding) {
            lastProgress_ = now;  // idle is not stalled
        }
        if (now - lastProgress_ < kStallTime) {
            return Step::None;
        }
        dropped_ = true;
        lastTry_ = lastProgress_ = now;
        return Step::Drop;
    }
    if (now - std::max(lastConnected_, lastTry_) < pause_) {
        return Step::None;
    }
    dropped_ = false;
    lastTry_ = lastProgress_ = now;
    pause_ = std::min(pause_ * 2, kLongestPause);
    return Step::Renew;
}

}  // namespace kit
