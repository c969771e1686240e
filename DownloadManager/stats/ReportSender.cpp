/*
 * Sends a report as an HTTP GET through libcurl and judges it by the status. Send checks the
 * endpoint, sets up a new handle through Configure and runs the transfer on the calling thread,
 * where callbacks cut it short at the body or on a stop request. The statistics address is shared
 * by the process behind `urlMutex`; send_report works on a copy of it.
 */
#include "stats/ReportSender.h"

#include <mutex>

#include "platform/CurlEasy.h"

namespace stats {
namespace {

constexpr long kHttpOk = 200;
constexpr long kMaxRedirects = 10;

std::mutex urlMutex;
std::string statisticsUrl;

// Stops the transfer at the first byte of the body: only the status counts.
size_t StopAtBody(char*, size_t, size_t, void*) {
    // A count other than the size offered makes libcurl end with CURLE_WRITE_ERROR, which Send
    // accepts.
    return 0;
}

// Asked by libcurl about once a second, also while it waits: a non-zero answer ends the exchange.
int EndOnStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

bool HasHttpScheme(const std::string& address) {
    platform::CurlUrl url(curl_url());
    // With no flags set, an address without a scheme fails to parse instead of being given a
    // default one.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return false;
    }
    const std::string name(scheme);
    // The caller owns the string from curl_url_get, so it is released once copied.
    curl_free(scheme);
    return name == "http" || name == "https";
}

// One option that cannot be set fails the whole setup, so no transfer runs without its limits.
// EndOnStop is called only because NOPROGRESS is 0, and libcurl keeps just the address of `stop`,
// which must therefore outlive the transfer.
bool Configure(CURL* curl, const std::string& url, const std::stop_token& stop) {
    return curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_USERAGENT, "Browser1.0") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ReportSender::kConnectTimeoutMs) ==
               CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ReportSender::kTotalTimeoutMs) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, StopAtBody) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, EndOnStop) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop) == CURLE_OK;
}

}  // namespace

bool ReportSender::Usable() const {
    return !endpoint_.empty() && HasHttpScheme(endpoint_);
}

bool ReportSender::Send(std::string_view query, std::stop_token stop) const {
    if (!Usable()) {
        return false;
    }
    platform::CurlEasy curl = platform::NewCurlEasy();
    const std::string url = endpoint_ + std::string(query);
    if (!curl || !Configure(curl.get(), url, stop)) {
        return false;
    }
    const CURLcode outcome = curl_easy_perform(curl.get());
    // Stays 0 when no answer came. After redirects it is the status of the last response, so a 302
    // leading to a 200 counts as success.
    long status = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return false;
    }
    // A write error is our own stop at the body; the status had arrived by then.
    return (outcome == CURLE_OK || outcome == CURLE_WRITE_ERROR) && status == kHttpOk;
}

void SetStatisticsUrl(std::string url) {
    std::lock_guard lock(urlMutex);
    statisticsUrl = std::move(url);
}

std::string StatisticsUrl() {
    std::lock_guard lock(urlMutex);
    return statisticsUrl;
}

}  // namespace stats

bool send_report(const std::string& query) {
    // No stop token is passed, so only the time limits end a silent exchange.
    return stats::ReportSender(stats::StatisticsUrl()).Send(query);
}
