#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/ResponseHead.h"
#include "platform/UniqueFd.h"

// One transfer of a resource into a partial file, continuing after the bytes the file already
// holds: it asks for the rest with a byte range, and copes with servers that ignore the range
// (the bytes already present are skipped) or refuse it. Follows redirects to http and https
// addresses.
class PartialTransfer {
  public:
    PartialTransfer(std::string& partialName, int timeoutSeconds)
        : partialName_(partialName), timeoutSeconds_(timeoutSeconds) {}

    // 0 when the partial file holds the whole resource, else a result code.
    uint32_t Run(const std::string& url);

  private:
    enum class Next { Finished, FollowRedirect, AskWithoutRange };

    // One request and what to do after it.
    struct Exchange {
        Next next = Next::Finished;
        uint32_t result = 0;
        std::string redirect;
    };

    Exchange Request(const std::string& url, int64_t rangeStart);
    std::optional<std::string> RedirectTarget(const std::string& url) const;
    void Reset(int64_t rangeStart);

    // The decisions taken once the final response's head is in; false stops the transfer.
    bool OnHeadComplete();
    bool OnRangeRefused();
    bool PrepareFile(int64_t bodyStart, bool bodyFollows);
    bool OnBody(const char* data, size_t size);

    // Ends the exchange with a result (or another exchange); false for curl's callbacks.
    bool Stop(uint32_t result, Next next = Next::Finished);

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t BodyCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t);

    std::string& partialName_;
    const int timeoutSeconds_;

    // State of the current exchange.
    std::chrono::steady_clock::time_point lastArrival_;
    int64_t rangeStart_ = 0;  // 0: no range asked
    ResponseHead head_;
    bool headDone_ = false;
    std::optional<uint32_t> stopResult_;
    Next next_ = Next::Finished;
    platform::UniqueFd file_;
    int64_t length_ = 0;  // the whole resource's size
    int64_t done_ = 0;    // bytes of the resource in the partial file
    int64_t skip_ = 0;    // body bytes already present in the file
};
