/*
 * Maps a whole regular file read-only in the constructor and unmaps it in the destructor. Failure
 * is kept in error_ with data_ left unset, which also tells the destructor whether there is
 * anything to unmap.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "UniqueFd.h"

namespace platform {
namespace {

std::error_code LastError() {
    // EIO stands in for a zero errno, since an error code of 0 would read as success.
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type check below then
    // refuses it.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        error_ = LastError();
        return;
    }
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
        // Nothing to map; a file without bytes cannot be mapped at all.
        error_ = std::make_error_code(std::errc::invalid_argument);
        return;
    }
    void* data =
        ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (data == MAP_FAILED) {
        error_ = LastError();
        return;
    }
    // The mapping stays valid after the descriptor closes on return.
    data_ = static_cast<const unsigned char*>(data);
    size_ = static_cast<size_t>(info.st_size);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<unsigned char*>(data_), size_);
    }
}

}  // namespace platform
