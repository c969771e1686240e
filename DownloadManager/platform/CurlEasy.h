#pragma once

#include <curl/curl.h>

#include <memory>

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

// A new transfer handle, with the library set up for the process first; empty when out of
// memory.
CurlEasy NewCurlEasy();

}  // namespace platform
