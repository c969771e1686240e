#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Result codes of a fetch besides 0 (success), HTTP error statuses (400 and above) and errno
// values of failed system calls.
inline constexpr uint32_t FETCH_ERR_NO_LENGTH = 9527;   // no, zero, negative or bad Content-Length
inline constexpr uint32_t FETCH_ERR_SHORT_BODY = 9528;  // body ended before Content-Length
inline constexpr uint32_t FETCH_ERR_LONG_BODY = 9529;   // more body than Content-Length
inline constexpr uint32_t FETCH_ERR_PARTIAL_TOO_LARGE = 9531;  // partial file beyond the length
inline constexpr uint32_t FETCH_ERR_NO_MEMORY = 9532;

// How hard one fetch tries: attempts, the pause after each failed one (also after the last),
// and the per-operation time-out in seconds (connecting, and a transfer that stalls).
struct FetchPolicy {
    int attempts;
    std::chrono::milliseconds pause;
    int timeout_seconds;
};

inline constexpr FetchPolicy kHttpFetchPolicy{10, std::chrono::milliseconds(3000), 60};

// Copies the resource at `url` into the file `target`, continuing interrupted transfers from a
// partial file in the temporary folder; the target is replaced only by a complete copy. Uses
// kHttpFetchPolicy. Returns 0 or a result code; blocks until done.
uint32_t http_fetch(const std::string& url, const std::string& target);

// http_fetch with another policy.
uint32_t http_fetch_with_policy(const std::string& url, const std::string& target,
                                const FetchPolicy& policy);

// One attempt: the transfer into the partial file, then the partial file put in place of the
// target. `partial_name` names the partial file; an empty name is filled in when one is made.
uint32_t http_fetch_attempt(const std::string& url, const std::string& target,
                            std::string& partial_name, int timeout_seconds);

// One transfer into the partial file, continuing after the bytes it already holds.
uint32_t http_fetch_to_partial(const std::string& url, std::string& partial_name,
                               int timeout_seconds);
