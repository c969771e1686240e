// Asio's handler completion uses a thread fence that ThreadSanitizer cannot model; GCC warns
// about it wherever the handler is instantiated, and the thread sanitizer build must still build.
// The queue below is guarded by its mutex, which the sanitizer does see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "kit/disk/DiskCompletions.h"

#include <boost/asio/post.hpp>

namespace kit {

void DiskCompletions::Add(std::function<void()> done) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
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
        batch.swap(pending_);
    }
    for (auto& done : batch) {
        done();
    }
}

}  // namespace kit
