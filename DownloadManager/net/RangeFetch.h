#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/HttpFetch.h"
#include "net/ResponseHead.h"

// One GET of a byte range, as a BitTorrent client asks a web seed for a piece: what the server
// answered (status, validators, Content-Range) and the body. A body longer than the range (a
// server that ignores ranges and sends the whole file) is cut off after the range's length and
// marked so.
struct RangeAnswer {
    std::string failure;  // empty when an answer came; else why none did
    long status = 0;
    std::string etag;
    std::string lastModified;
    std::optional<ContentRange> contentRange;
    int64_t contentLength = 0;
    std::string body;
    bool longer = false;  // more body came than the range asked for
};

// Asks `url` for bytes `first` to `last` (inclusive) under `policy`: one exchange (its attempts
// are not repeated), connecting and the whole exchange each bounded by its time-out, redirects to
// http and https followed.
RangeAnswer http_fetch_range(const std::string& url, int64_t first, int64_t last,
                             const FetchPolicy& policy);
