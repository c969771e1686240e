#include "HttpFetch.h"

#include <unistd.h>

#include <thread>

#include "net/PartialTransfer.h"
#include "platform/FileOps.h"

uint32_t http_fetch(const std::string& url, const std::string& target) {
    return http_fetch_with_policy(url, target, kHttpFetchPolicy);
}

uint32_t http_fetch_with_policy(const std::string& url, const std::string& target,
                                const FetchPolicy& policy) {
    // One partial file for the whole call: every attempt continues where the last one stopped.
    std::string partialName;
    uint32_t result = 0;
    for (int attempt = 0; attempt < policy.attempts || attempt == 0; ++attempt) {
        result = http_fetch_attempt(url, target, partialName, policy.timeout_seconds);
        if (result == 0) {
            return 0;
        }
        std::this_thread::sleep_for(policy.pause);
    }
    if (!partialName.empty()) {
        ::unlink(partialName.c_str());
    }
    return result;
}

uint32_t http_fetch_attempt(const std::string& url, const std::string& target,
                            std::string& partial_name, int timeout_seconds) {
    if (const uint32_t result = http_fetch_to_partial(url, partial_name, timeout_seconds);
        result != 0) {
        return result;
    }
    // Replacing in one step also replaces a read-only target, and leaves the old target in place
    // when it fails; the complete partial file then waits for the next attempt.
    return static_cast<uint32_t>(platform::ReplaceFileWith(partial_name, target));
}

uint32_t http_fetch_to_partial(const std::string& url, std::string& partial_name,
                               int timeout_seconds) {
    return PartialTransfer(partial_name, timeout_seconds).Run(url);
}
