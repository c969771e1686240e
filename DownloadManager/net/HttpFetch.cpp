#include "HttpFetch.h"

#include <condition_variable>
#include <mutex>

#include "net/PartialTransfer.h"
#include "platform/FileOps.h"

namespace {

// Waits `pause` unless a stop is requested first; true when it was.
bool PauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, pause, [] { return false; });
    return stop.stop_requested();
}

}  // namespace

uint32_t http_fetch(const std::string& url, const std::filesystem::path& target) {
    return http_fetch_with_policy(url, target, kHttpFetchPolicy);
}

uint32_t http_fetch_with_policy(const std::string& url, const std::filesystem::path& target,
                                const FetchPolicy& policy) {
    // One partial file for the whole call: every attempt continues where the last one stopped.
    PartialFile partial;
    uint32_t result = 0;
    for (int attempt = 0; attempt < policy.attempts || attempt == 0; ++attempt) {
        result = http_fetch_attempt(url, target, partial, policy);
        if (result == 0) {
            return 0;
        }
        // Too large for its use: the server will say so again.
        if (result == FETCH_ERR_TOO_LARGE) {
            break;
        }
        if (result == FETCH_ERR_CANCELLED || PauseUnlessStopped(policy.pause, policy.stop)) {
            result = FETCH_ERR_CANCELLED;
            break;
        }
    }
    if (!partial.name.empty()) {
        platform::RemoveFile(partial.name);
    }
    return result;
}

uint32_t http_fetch_attempt(const std::string& url, const std::filesystem::path& target,
                            PartialFile& partial, const FetchPolicy& policy) {
    if (const uint32_t result = http_fetch_to_partial(url, partial, policy); result != 0) {
        return result;
    }
    // Replacing in one step also replaces a read-only target, and leaves the old target in place
    // when it fails; the complete partial file then waits for the next attempt.
    return static_cast<uint32_t>(platform::ReplaceFileWith(partial.name, target));
}

uint32_t http_fetch_to_partial(const std::string& url, PartialFile& partial,
                               const FetchPolicy& policy) {
    return PartialTransfer(partial, policy).Run(url);
}
