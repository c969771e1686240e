#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace platform {

// The bytes of a regular file, mapped read-only for the lifetime of the object.
class MappedFile {
  public:
    // Maps `path`; an empty file, a missing one or anything but a regular file maps nothing and
    // says why in error().
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::error_code error() const { return error_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    std::error_code error_;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
