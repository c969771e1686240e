#include "PartialTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "net/HttpFetch.h"
#include "platform/AtomicFile.h"
#include "platform/CurlEasy.h"
#include "platform/UserPaths.h"

namespace {

constexpr const char* kUserAgent = "HTTPDOWNLOAD";
constexpr long kReadSize = 4096;
constexpr const char* kPartialPrefix = "http";
constexpr int kMaxRedirects = 10;

uint32_t LastError() {
    return errno != 0 ? static_cast<uint32_t>(errno) : EIO;
}

// The reason of a failed exchange as the operating system gave it, else an errno of the kind.
uint32_t ErrorOf(CURL* curl, CURLcode code) {
    long osError = 0;
    if (curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError > 0) {
        return static_cast<uint32_t>(osError);
    }
    switch (code) {
        case CURLE_OUT_OF_MEMORY:
            return FETCH_ERR_NO_MEMORY;
        case CURLE_OPERATION_TIMEDOUT:
            return ETIMEDOUT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return EHOSTUNREACH;
        case CURLE_COULDNT_CONNECT:
            return ECONNREFUSED;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return EINVAL;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return ECONNRESET;
        default:
            return EIO;
    }
}

int64_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
}

}  // namespace

uint32_t PartialTransfer::Run(const std::string& url) {
    std::string current = url;
    bool withoutRange = false;
    int redirects = 0;
    while (true) {
        const int64_t rangeStart = withoutRange || partialName_.empty() ? 0 : SizeOf(partialName_);
        Exchange exchange = Request(current, rangeStart);
        switch (exchange.next) {
            case Next::Finished:
                return exchange.result;
            case Next::FollowRedirect:
                if (++redirects > kMaxRedirects) {
                    return ELOOP;
                }
                current = std::move(exchange.redirect);
                break;
            case Next::AskWithoutRange:
                if (withoutRange) {
                    return EPROTO;
                }
                withoutRange = true;
                break;
        }
    }
}

void PartialTransfer::Reset(int64_t rangeStart) {
    rangeStart_ = rangeStart;
    lastArrival_ = std::chrono::steady_clock::now();
    head_ = ResponseHead();
    headDone_ = false;
    stopResult_.reset();
    next_ = Next::Finished;
    file_ = platform::UniqueFd();
    length_ = 0;
    done_ = 0;
    skip_ = 0;
}

PartialTransfer::Exchange PartialTransfer::Request(const std::string& url, int64_t rangeStart) {
    Reset(rangeStart);
    platform::CurlEasy curl = platform::NewCurlEasy();
    if (!curl) {
        return {Next::Finished, ENOMEM, {}};
    }
    CURL* c = curl.get();
    const long timeout = timeoutSeconds_;
    const std::string range = std::to_string(rangeStart) + "-";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // direct: no proxy from the environment either
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    // A transfer that receives nothing for the time-out is given up (see ProgressCallback).
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &PartialTransfer::ProgressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReadSize);
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The body is counted here against Content-Length, so that a longer body is noticed.
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &PartialTransfer::HeaderCallback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &PartialTransfer::BodyCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    if (rangeStart > 0) {
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }
    const CURLcode code = curl_easy_perform(c);
    const bool closed = file_.close() == 0;
    if (stopResult_) {
        Exchange exchange{next_, *stopResult_, {}};
        if (next_ == Next::FollowRedirect) {
            auto redirect = RedirectTarget(url);
            if (!redirect) {
                return {Next::Finished, EPROTO, {}};
            }
            exchange.redirect = std::move(*redirect);
        } else if (exchange.result == 0 && !closed) {
            exchange.result = LastError();
        }
        return exchange;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        return {Next::Finished, ETIMEDOUT, {}};
    }
    if (code != CURLE_OK) {
        return {Next::Finished, ErrorOf(c, code), {}};
    }
    if (!headDone_) {
        return {Next::Finished, EPROTO, {}};
    }
    // The server ended the body before its announced length.
    return {Next::Finished, FETCH_ERR_SHORT_BODY, {}};
}

// The Location of the answer, resolved against the address that gave it.
std::optional<std::string> PartialTransfer::RedirectTarget(const std::string& url) const {
    platform::CurlUrl address(curl_url());
    char* resolved = nullptr;
    if (!address || curl_url_set(address.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_set(address.get(), CURLUPART_URL, head_.location().c_str(), 0) != CURLUE_OK ||
        curl_url_get(address.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string text = resolved;
    curl_free(resolved);
    return text;
}

bool PartialTransfer::Stop(uint32_t result, Next next) {
    stopResult_ = result;
    next_ = next;
    return false;
}

bool PartialTransfer::OnHeadComplete() {
    const long status = head_.status();
    if (status >= 100 && status < 200) {
        return true;  // an interim answer; the real head follows
    }
    if (status >= 300 && status < 400 && !head_.location().empty()) {
        return Stop(0, Next::FollowRedirect);
    }
    headDone_ = true;
    if (rangeStart_ > 0 && status == 416) {
        return OnRangeRefused();
    }
    if (status >= 400) {
        return Stop(static_cast<uint32_t>(status));
    }
    if (rangeStart_ > 0 && status == 206) {
        const auto range = head_.contentRange();
        if (!range || range->first != rangeStart_ || range->total <= 0) {
            return Stop(0, Next::AskWithoutRange);
        }
        length_ = range->total;
        return PrepareFile(rangeStart_, true);
    }
    // The whole resource, whether or not a range was asked for.
    length_ = head_.contentLength();
    if (length_ <= 0) {
        return Stop(FETCH_ERR_NO_LENGTH);
    }
    return PrepareFile(0, true);
}

bool PartialTransfer::OnRangeRefused() {
    // "bytes */<size>": the partial file may already hold everything.
    const auto range = head_.contentRange();
    if (!range || range->total <= 0) {
        return Stop(0, Next::AskWithoutRange);
    }
    length_ = range->total;
    return PrepareFile(length_, false);
}

bool PartialTransfer::PrepareFile(int64_t bodyStart, bool bodyFollows) {
    if (partialName_.empty()) {
        std::string pattern;
        platform::UniqueFd created =
            platform::CreateTemporaryIn(platform::TempFolder(), kPartialPrefix, pattern);
        if (!created) {
            return Stop(LastError());
        }
        partialName_ = pattern;
    }
    file_ = platform::UniqueFd(
        ::open(partialName_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat info {};
    if (!file_ || ::fstat(file_.get(), &info) != 0) {
        return Stop(LastError());
    }
    const int64_t present = info.st_size;
    if (present > length_) {
        return Stop(FETCH_ERR_PARTIAL_TOO_LARGE);
    }
    if (present > 0 && ::lseek(file_.get(), 0, SEEK_END) < 0) {
        return Stop(LastError());
    }
    if (present == length_) {
        return Stop(0);  // complete already: nothing to read
    }
    if (!bodyFollows || bodyStart > present) {
        return Stop(0, Next::AskWithoutRange);
    }
    done_ = present;
    skip_ = present - bodyStart;
    return true;
}

bool PartialTransfer::OnBody(const char* data, size_t size) {
    if (!headDone_ || !file_) {
        return true;  // the body of an interim answer
    }
    const size_t skipped =
        static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(size)));
    skip_ -= static_cast<int64_t>(skipped);
    data += skipped;
    size -= skipped;
    if (!platform::WriteAll(file_.get(), std::string_view(data, size))) {
        return Stop(LastError());
    }
    done_ += static_cast<int64_t>(size);
    if (done_ > length_) {
        return Stop(FETCH_ERR_LONG_BODY);
    }
    if (done_ == length_) {
        return Stop(0);
    }
    return true;
}

size_t PartialTransfer::HeaderCallback(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<PartialTransfer*>(self);
    const size_t total = size * count;
    transfer->lastArrival_ = std::chrono::steady_clock::now();
    if (transfer->head_.AddLine(std::string_view(data, total)) && !transfer->OnHeadComplete()) {
        return 0;
    }
    return total;
}

size_t PartialTransfer::BodyCallback(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<PartialTransfer*>(self);
    const size_t total = size * count;
    transfer->lastArrival_ = std::chrono::steady_clock::now();
    return transfer->OnBody(data, total) ? total : 0;
}

int PartialTransfer::ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t) {
    auto* transfer = static_cast<PartialTransfer*>(self);
    const auto silence = std::chrono::steady_clock::now() - transfer->lastArrival_;
    return silence >= std::chrono::seconds(transfer->timeoutSeconds_) ? 1 : 0;
}
