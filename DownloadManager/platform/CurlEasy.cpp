#include "CurlEasy.h"

#include <mutex>

namespace platform {
namespace {

struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;

// How long one wait for the network may last when nothing wakes it: bounds the time between two
// looks at the stop request even if a wake-up were lost.
constexpr int kLongestWaitMs = 250;

// Adds `curl` to `multi` for the lifetime of this object.
class Attachment {
  public:
    Attachment(CURLM* multi, CURL* curl)
        : multi_(multi), curl_(curl), added_(curl_multi_add_handle(multi, curl) == CURLM_OK) {}
    ~Attachment() {
        if (added_) {
            curl_multi_remove_handle(multi_, curl_);
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    bool added() const { return added_; }

  private:
    CURLM* multi_;
    CURL* curl_;
    bool added_;
};

// The result of the finished transfer, once there is one.
std::optional<CURLcode> FinishedResult(CURLM* multi) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            return message->data.result;
        }
    }
    return std::nullopt;
}

}  // namespace

bool CurlList::Append(const std::string& text) {
    curl_slist* longer = curl_slist_append(list_, text.c_str());
    if (longer == nullptr) {
        return false;
    }
    list_ = longer;
    return true;
}

CurlEasy NewCurlEasy() {
    // Global set-up is not thread-safe in older libcurl: once, before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlEasy(curl_easy_init());
}

std::optional<CURLcode> PerformUntilStopped(CURL* curl, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    // Without this, taking the handle out during a name lookup waits for the lookup to end.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    CurlMulti multi(curl_multi_init());
    if (!multi) {
        return CURLE_OUT_OF_MEMORY;
    }
    const Attachment attachment(multi.get(), curl);
    if (!attachment.added()) {
        return CURLE_FAILED_INIT;
    }
    // Declared after the attachment: it goes first, and waits for a wake-up under way.
    const std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
    while (!stop.stop_requested()) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        if (running == 0) {
            return FinishedResult(multi.get()).value_or(CURLE_FAILED_INIT);
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kLongestWaitMs, nullptr) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
    }
    return std::nullopt;
}

}  // namespace platform
