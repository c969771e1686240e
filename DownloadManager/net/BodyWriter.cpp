#include "BodyWriter.h"

#include <cstring>
#include <new>

std::error_code BodyWriter::Open(const std::filesystem::path& path) {
    buffered_ = 0;
    if (const std::error_code error = file_.Open(path)) {
        return error;
    }
    int64_t size = 0;
    if (const std::error_code error = file_.Size(size)) {
        file_.Close();
        return error;
    }
    end_ = size;
    windowStart_ = size;
    lastWindow_ = -1;
    return {};
}

std::error_code BodyWriter::Truncate() {
    buffered_ = 0;
    if (const std::error_code error = file_.Truncate()) {
        return error;
    }
    end_ = 0;
    windowStart_ = 0;
    lastWindow_ = -1;
    return {};
}

std::error_code BodyWriter::Append(std::string_view bytes) {
    if (buffered_ + bytes.size() > kBufferSize) {
        if (const std::error_code error = Flush()) {
            return error;
        }
        // A piece as large as the buffer gains nothing from a copy.
        if (bytes.size() >= kBufferSize) {
            return Write(bytes);
        }
    }
    if (!buffer_) {
        buffer_.reset(new (std::nothrow) char[kBufferSize]);
        if (!buffer_) {
            return std::make_error_code(std::errc::not_enough_memory);
        }
    }
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return {};
}

std::error_code BodyWriter::Flush() {
    if (buffered_ == 0) {
        return {};
    }
    const std::string_view pending(buffer_.get(), buffered_);
    buffered_ = 0;
    return Write(pending);
}

std::error_code BodyWriter::Close() {
    const std::error_code flushed = is_open() ? Flush() : std::error_code();
    const std::error_code closed = file_.Close();
    return flushed ? flushed : closed;
}

std::error_code BodyWriter::Write(std::string_view bytes) {
    if (const std::error_code error = file_.Append(bytes)) {
        // Some of the bytes may have reached the file; the next attempt goes by its size.
        file_.Size(end_);
        return error;
    }
    end_ += static_cast<int64_t>(bytes.size());
    PaceWriteBack();
    return {};
}

// Write-back is a hint: a write that fails on the disk shows in the sync before the file is put
// in place, so its answers are not needed here.
void BodyWriter::PaceWriteBack() {
    while (end_ - windowStart_ >= kWriteBackWindow) {
        if (lastWindow_ >= 0) {
            file_.AwaitWriteBack(lastWindow_, kWriteBackWindow);
        }
        file_.StartWriteBack(windowStart_, kWriteBackWindow);
        lastWindow_ = windowStart_;
        windowStart_ += kWriteBackWindow;
    }
}
