#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A Content-Range answer: "bytes first-last/total" or "bytes */total"; -1 marks "*".
struct ContentRange {
    int64_t first = -1;
    int64_t total = -1;
};

// The head of one HTTP response, read line by line as it arrives. A new status line starts a new
// head, so the head of the final response is what remains after interim and redirect answers.
class ResponseHead {
  public:
    // Takes one header line with its line end; true when it was the blank line ending the head.
    bool AddLine(std::string_view line);

    long status() const { return status_; }
    // The Location header's value; empty when there is none.
    const std::string& location() const { return location_; }

    // The body size the Content-Length value announces: the signed decimal number it starts
    // with; 0 when the header is missing, holds no digits or does not fit the 32-byte value
    // buffer the length is read into.
    int64_t contentLength() const;

    std::optional<ContentRange> contentRange() const;

    // The validators of the resource's version; empty when the answer has none.
    const std::string& etag() const { return etag_; }
    const std::string& lastModified() const { return lastModified_; }

  private:
    long status_ = 0;
    std::string location_;
    std::string etag_;
    std::string lastModified_;
    std::optional<std::string> contentLength_;
    std::optional<std::string> contentRange_;
};

// The signed decimal number at the start of `text` after blanks; no digits give 0.
int64_t ParseDecimal(std::string_view text);
