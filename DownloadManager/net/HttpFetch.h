#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

// Result codes of a fetch besides 0 (success), HTTP error statuses (400 and above) and errno
// values of failed system calls.
inline constexpr uint32_t FETCH_ERR_NO_LENGTH = 9527;   // no, zero, negative or bad Content-Length
inline constexpr uint32_t FETCH_ERR_SHORT_BODY = 9528;  // body ended before Content-Length
inline constexpr uint32_t FETCH_ERR_LONG_BODY = 9529;   // more body than Content-Length
// No longer returned: a partial file beyond the announced length belongs to another version of
// the resource, and is started afresh.
inline constexpr uint32_t FETCH_ERR_PARTIAL_TOO_LARGE = 9531;
inline constexpr uint32_t FETCH_ERR_NO_MEMORY = 9532;
inline constexpr uint32_t FETCH_ERR_CANCELLED = 9533;  // a stop was requested
// The resource is larger than its caller's bound (announced, or counted as it arrived).
inline constexpr uint32_t FETCH_ERR_TOO_LARGE = 9534;

// The bound of a fetch whose caller names none.
inline constexpr int64_t kFetchDefaultMaxBytes = int64_t{256} << 20;

// How hard one fetch tries: attempts, the pause after each failed one (also after the last), the
// per-operation time-out in seconds (connecting, and a transfer that stalls), the request that
// ends the fetch early, within a second, in any phase, and the most bytes the resource may have
// for its use. A larger one fails at once, on its announced length before any body is read or
// on its count as it arrives, with FETCH_ERR_TOO_LARGE and no copy left; it is not asked again.
struct FetchPolicy {
    int attempts;
    std::chrono::milliseconds pause;
    int timeout_seconds;
    std::stop_token stop;
    int64_t maxBytes = kFetchDefaultMaxBytes;
};

inline const FetchPolicy kHttpFetchPolicy{10, std::chrono::milliseconds(3000), 60, {}};

// `policy` bounded to `maxBytes` for one use.
inline FetchPolicy WithMaxBytes(FetchPolicy policy, int64_t maxBytes) {
    policy.maxBytes = maxBytes;
    return policy;
}

// Copies the resource at `url` into the file `target`, continuing interrupted transfers from a
// partial file in the temporary folder; the target is replaced only by a complete copy. Uses
// kHttpFetchPolicy. Returns 0 or a result code; blocks until done.
uint32_t http_fetch(const std::string& url, const std::filesystem::path& target);

// http_fetch with another policy. A stop request answers FETCH_ERR_CANCELLED, leaves the target
// as it was and removes the partial file.
uint32_t http_fetch_with_policy(const std::string& url, const std::filesystem::path& target,
                                const FetchPolicy& policy);

// The partial file of one fetch and the version of the resource its bytes belong to, as the
// answer that started the file described it. Later attempts continue the file only while the
// server still has that version.
struct PartialFile {
    std::filesystem::path name{};  // empty until an attempt creates the file
    std::string etag{};
    std::string lastModified{};
    int64_t length = 0;  // of the whole resource; 0 when not known
};

// One attempt: the transfer into the partial file, then the partial file put in place of the
// target.
uint32_t http_fetch_attempt(const std::string& url, const std::filesystem::path& target,
                            PartialFile& partial, const FetchPolicy& policy);

// One transfer into the partial file, continuing after the bytes it already holds.
uint32_t http_fetch_to_partial(const std::string& url, PartialFile& partial,
                               const FetchPolicy& policy);
