/*
 * Gathers the callbacks of finished disk work and runs them in batches on the context.
 */
#include "kit/DiskCompletions.h"

#include <boost/asio/post.hpp>

namespace kit {

void DiskCompletions::Add(std::function<void()> done) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Only the callback that finds the list empty posts a run; later ones join that batch.
        first = pending_.empty();
        pending_.push_back(std::move(done));
    }
    if (first) {
        boost::asio::post(context_, [self = shared_from_this()] { self->RunAll(); });
    }
}

void DiskCompletions::RunAll() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but run without it, so a callback may call Add, which then
        // posts a new run.
        batch.swap(pending_);
    }
    for (auto& done : batch) {
        done();
    }
}

}  // namespace kit
