#include "PartialTransfer.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>

#include "net/PartialFiles.h"
#include "platform/CurlEasy.h"
#include "platform/FileOps.h"

namespace {

constexpr const char* kUserAgent = "HTTPDOWNLOAD";
// Large reads keep the calls per byte few; the body then reaches the file in large writes.
constexpr long kReadSize = 1L << 20;
constexpr int kMaxRedirects = 10;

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

// The bytes a partial file holds; a file that is missing or unreadable holds none.
int64_t SizeOf(const std::string& path) {
    int64_t size = 0;
    return platform::FileSize(path, size) == 0 ? size : 0;
}

}  // namespace

uint32_t PartialTransfer::Run(const std::string& url) {
    std::string current = url;
    bool withoutRange = false;
    int redirects = 0;
    while (true) {
        // Without a validator to name its version, the partial file's bytes cannot be told
        // from another version's of the same size: such a file is fetched afresh.
        const bool continuable = !withoutRange && !partial_.name.empty() && !IfRange().empty();
        const int64_t rangeStart = continuable ? SizeOf(partial_.name) : 0;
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
    file_.Close();
    length_ = 0;
    done_ = 0;
}

// The validator that the bytes of the partial file must still match; a weak ETag cannot say
// that two versions hold the same bytes, so the date stands in for it.
std::string PartialTransfer::IfRange() const {
    if (!partial_.etag.empty() && !partial_.etag.starts_with("W/")) {
        return partial_.etag;
    }
    return partial_.lastModified;
}

PartialTransfer::Exchange PartialTransfer::Request(const std::string& url, int64_t rangeStart) {
    Reset(rangeStart);
    platform::CurlEasy curl = platform::NewCurlEasy();
    if (!curl) {
        return {Next::Finished, ENOMEM, {}};
    }
    CURL* c = curl.get();
    const long timeout = policy_.timeout_seconds;
    const std::string range = std::to_string(rangeStart) + "-";
    platform::CurlList headers;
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
        if (const std::string validator = IfRange(); !validator.empty()) {
            headers.Append("If-Range: " + validator);
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        }
    }
    const std::optional<CURLcode> code = platform::PerformUntilStopped(c, policy_.stop);
    // Whatever ended the exchange, the bytes received reach the file before it is measured again.
    const std::error_code closed = file_.Close();
    if (stopResult_) {
        Exchange exchange{next_, *stopResult_, {}};
        if (next_ == Next::FollowRedirect) {
            auto redirect = RedirectTarget(url);
            if (!redirect) {
                return {Next::Finished, EPROTO, {}};
            }
            exchange.redirect = std::move(*redirect);
        } else if (exchange.result == 0 && closed) {
            exchange.result = static_cast<uint32_t>(closed.value());
        }
        return exchange;
    }
    if (!code) {
        return {Next::Finished, FETCH_ERR_CANCELLED, {}};
    }
    if (*code != CURLE_OK) {
        return {Next::Finished, ErrorOf(c, *code), {}};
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

bool PartialTransfer::Stop(std::error_code error) {
    return Stop(static_cast<uint32_t>(error.value() != 0 ? error.value() : EIO));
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
        return OnPartOfTheResource();
    }
    // The whole resource, whether or not a range was asked for.
    length_ = head_.contentLength();
    if (length_ <= 0) {
        return Stop(FETCH_ERR_NO_LENGTH);
    }
    return StartFile();
}

bool PartialTransfer::OnPartOfTheResource() {
    const auto range = head_.contentRange();
    if (!range || range->first != rangeStart_ || range->total <= 0 ||
        !IsVersionOfThePartialFile(range->total)) {
        return Stop(0, Next::AskWithoutRange);
    }
    length_ = range->total;
    return ContinueFile(true);
}

bool PartialTransfer::OnRangeRefused() {
    // "bytes */<size>": the partial file may already hold everything.
    const auto range = head_.contentRange();
    if (!range || range->total <= 0 || !IsVersionOfThePartialFile(range->total)) {
        return Stop(0, Next::AskWithoutRange);
    }
    length_ = range->total;
    return ContinueFile(false);
}

// Whether the answer describes the version whose bytes the partial file holds: the same
// validators (one that appeared or went away counts as a change) and the same size.
bool PartialTransfer::IsVersionOfThePartialFile(int64_t total) const {
    return head_.etag() == partial_.etag && head_.lastModified() == partial_.lastModified &&
           (partial_.length == 0 || partial_.length == total);
}

// The answer carries the whole resource: the partial file starts afresh with this version.
bool PartialTransfer::StartFile() {
    if (length_ > policy_.maxBytes) {
        return Stop(FETCH_ERR_TOO_LARGE);
    }
    if (partial_.name.empty()) {
        std::filesystem::path name;
        if (const uint32_t error = CreatePartialFile(name); error != 0) {
            return Stop(error);
        }
        partial_.name = std::move(name);
    }
    if (const std::error_code error = file_.Open(partial_.name)) {
        return Stop(error);
    }
    if (const std::error_code error = file_.Truncate()) {
        return Stop(error);
    }
    partial_.etag = head_.etag();
    partial_.lastModified = head_.lastModified();
    partial_.length = length_;
    return true;
}

// The answer carries the resource from the end of the partial file on.
bool PartialTransfer::ContinueFile(bool bodyFollows) {
    if (length_ > policy_.maxBytes) {
        return Stop(FETCH_ERR_TOO_LARGE);
    }
    int64_t present = 0;
    std::error_code error = file_.Open(partial_.name);
    if (!error) {
        error = file_.Size(present);
    }
    if (error) {
        return Stop(error);
    }
    if (present == length_) {
        return Stop(0);  // complete already: nothing to read
    }
    // Longer than the resource, or not where the answer's part begins: ask for all of it.
    if (present > length_ || !bodyFollows || present != rangeStart_) {
        return Stop(0, Next::AskWithoutRange);
    }
    partial_.length = length_;
    done_ = present;
    return true;
}

bool PartialTransfer::OnBody(const char* data, size_t size) {
    if (!headDone_ || !file_.is_open()) {
        return true;  // the body of an interim answer
    }
    if (done_ + static_cast<int64_t>(size) > policy_.maxBytes) {
        return Stop(FETCH_ERR_TOO_LARGE);
    }
    if (const std::error_code error = file_.Append(std::string_view(data, size))) {
        return error == std::errc::not_enough_memory ? Stop(FETCH_ERR_NO_MEMORY) : Stop(error);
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
    if (silence >= std::chrono::seconds(transfer->policy_.timeout_seconds)) {
        transfer->Stop(ETIMEDOUT);
        return 1;
    }
    return 0;
}
