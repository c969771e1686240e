#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

// Handles of libcurl, which stands in for the system's HTTP client.
namespace platform {

struct CurlEasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlUrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// A list of texts for libcurl, such as extra request headers; empty until the first Append.
class CurlList {
  public:
    CurlList() = default;
    ~CurlList() { curl_slist_free_all(list_); }
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;

    // False when out of memory; the list is then unchanged.
    bool Append(const std::string& text);
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

// A new transfer handle, with the library set up for the process first; empty when out of
// memory.
CurlEasy NewCurlEasy();

// Runs the transfer set up on `curl` to its end, as curl_easy_perform does, and answers its
// result; nothing when `stop` was requested first. A stop request ends the transfer within
// moments in every phase: name lookup, connecting, sending and receiving (a name lookup still
// running is left to finish on its own thread).
std::optional<CURLcode> PerformUntilStopped(CURL* curl, const std::stop_token& stop);

}  // namespace platform
