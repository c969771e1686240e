/*
 * Fetches one byte range into memory with a single libcurl transfer. The function works out how
 * many bytes it wants, then libcurl hands header lines and body chunks to two callbacks that share
 * one Exchange on the stack. The answer is filled from that Exchange once the transfer has ended
 * acceptably; otherwise it carries just the reason for the failure.
 */
#include "RangeFetch.h"

#include <curl/curl.h>

#include "platform/CurlEasy.h"

namespace {

constexpr int kMaxRedirects = 10;

struct Exchange {
    ResponseHead head;
    std::string body;
    size_t wanted = 0;
    bool longer = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    static_cast<Exchange*>(self)->head.AddLine(std::string_view(data, size * count));
    return size * count;
}

// Keeps at most `wanted` bytes, so the subtraction for `room` cannot wrap. With 100 wanted and 90
// held, a chunk of 16 adds 10 and sets `longer`, while a chunk of exactly 10 is taken whole and
// leaves it unset.
size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    const size_t total = size * count;
    const size_t room = exchange->wanted - exchange->body.size();
    exchange->body.append(data, std::min(total, room));
    if (total > room) {
        exchange->longer = true;
        return 0;  // ends the exchange: the rest is not wanted
    }
    return total;
}

}  // namespace

RangeAnswer http_fetch_range(const std::string& url, int64_t first, int64_t last,
                             const FetchPolicy& policy) {
    RangeAnswer answer;
    platform::CurlEasy curl = platform::NewCurlEasy();
    if (!curl || first < 0 || last < first) {
        answer.failure = curl ? "an empty range" : "out of memory";
        return answer;
    }
    Exchange exchange;
    // Both ends count: bytes 0 to 99 are 100 bytes.
    exchange.wanted = static_cast<size_t>(last - first + 1);
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(policy.timeout_seconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(policy.timeout_seconds));
    // Leaves a compressed body as it was sent, since decoding would change the number of bytes
    // that `wanted` is compared with.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    const std::optional<CURLcode> code = platform::PerformUntilStopped(c, policy.stop);
    if (!code) {
        answer.failure = "stopped";
        return answer;
    }
    // The 0 returned by OnBody surfaces as a write error, which is accepted only when `longer`
    // shows the cut was deliberate. An HTTP status such as 404 is no failure here; the caller
    // finds it in `status`.
    if (*code != CURLE_OK && !(exchange.longer && *code == CURLE_WRITE_ERROR)) {
        answer.failure = curl_easy_strerror(*code);
        return answer;
    }
    answer.status = exchange.head.status();
    answer.etag = exchange.head.etag();
    answer.lastModified = exchange.head.lastModified();
    answer.contentRange = exchange.head.contentRange();
    answer.contentLength = exchange.head.contentLength();
    answer.body = std::move(exchange.body);
    answer.longer = exchange.longer;
    return answer;
}
