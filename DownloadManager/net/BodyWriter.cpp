#include "BodyWriter.h"

#include <cstring>
#include <new>
#include <system_error>

std::error_code BodyWriter::Open(const std::filesystem::path& path) {
    behind_.reset();  // it must not outlive the file it writes back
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
    StartWriteBehind();
    return {};
}

std::error_code BodyWriter::Truncate() {
    buffered_ = 0;
    behind_.reset();
    if (const std::error_code error = file_.Truncate()) {
        return error;
    }
    end_ = 0;
    StartWriteBehind();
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
    behind_.reset();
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
    if (behind_) {
        behind_->Advance(end_);
    }
    return {};
}

void BodyWriter::StartWriteBehind() {
    try {
        behind_.emplace(file_, end_);
    } catch (const std::system_error&) {
        // Without a thread of its own the file still arrives whole: the final sync writes it all.
        behind_.reset();
    }
}
