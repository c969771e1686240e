#include "CurlEasy.h"

#include <mutex>

namespace platform {

CurlEasy NewCurlEasy() {
    // Global set-up is not thread-safe in older libcurl: once, before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlEasy(curl_easy_init());
}

}  // namespace platform
