#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/BodyWriter.h"
#include "net/HttpFetch.h"
#include "net/ResponseHead.h"

// One transfer of a resource into a partial file, continuing after the bytes the file already
// holds only while the server still has the version they belong to: it asks for the rest with a
// byte range under "If-Range" (the version's ETag, else its Last-Modified date) and checks that
// the answer describes the same version (validators and size). Any other answer, a server that
// refuses the range, or a file whose first answer named no usable validator starts the file
// afresh. A resource larger than the policy's bound ends the transfer before its body or as soon
// as its count passes the bound. Follows redirects to http and https addresses; gives up when the
// policy's stop is requested.
class PartialTransfer {
  public:
    PartialTransfer(PartialFile& partial, const FetchPolicy& policy)
        : partial_(partial), policy_(policy) {}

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
    std::string IfRange() const;
    void Reset(int64_t rangeStart);

    // The decisions taken once the final response's head is in; false stops the transfer.
    bool OnHeadComplete();
    bool OnPartOfTheResource();
    bool OnRangeRefused();
    bool IsVersionOfThePartialFile(int64_t total) const;
    bool StartFile();
    bool ContinueFile(bool bodyFollows);
    bool OnBody(const char* data, size_t size);

    // Ends the exchange with a result (or another exchange); false for curl's callbacks.
    bool Stop(uint32_t result, Next next = Next::Finished);
    bool Stop(std::error_code error);

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t BodyCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t);

    PartialFile& partial_;
    const FetchPolicy& policy_;

    // State of the current exchange.
    std::chrono::steady_clock::time_point lastArrival_;
    int64_t rangeStart_ = 0;  // 0: no range asked
    ResponseHead head_;
    bool headDone_ = false;
    std::optional<uint32_t> stopResult_;
    Next next_ = Next::Finished;
    BodyWriter file_;     // its buffer serves every exchange of the transfer
    int64_t length_ = 0;  // the whole resource's size
    int64_t done_ = 0;    // bytes of the resource in the partial file
};
