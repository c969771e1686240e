#include "kit/disk/DiskStorage.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>

#include "platform/PieceFile.h"

namespace kit {
namespace {

// What a hash reads from disk at a time: small enough to stay in the core's cache between the
// copy out of the page cache and the hash.
constexpr int64_t kHashChunk = 128 << 10;
// Hashed bytes kept in the page cache before they are sent to the disk, and bytes on their way
// there before they are dropped from it; the disk has the second window's time to write them.
constexpr int64_t kWritebackLag = 256 << 20;
constexpr int64_t kDropLag = 256 << 20;

lt::storage_error Failure(const std::error_code& code, lt::file_index_t file, lt::operation_t op) {
    return lt::storage_error(lt::error_code(code.value(), boost::system::generic_category()), file,
                             op);
}

bool Missing(const lt::storage_error& error) {
    return error.ec == boost::system::errc::no_such_file_or_directory;
}

}  // namespace

DiskStorage::DiskStorage(const lt::file_storage& files, std::string savePath)
    : files_(files), savePath_(std::move(savePath)), open_(size_t(files.num_files())) {}

DiskStorage::~DiskStorage() = default;

// The one place where the payload's files are opened.
std::shared_ptr<platform::PieceFile> DiskStorage::File(lt::file_index_t index, bool forWrite,
                                                       lt::storage_error& error) {
    std::lock_guard lock(mutex_);
    auto& slot = open_[size_t(static_cast<int>(index))];
    if (slot && (slot->writable() || !forWrite)) {
        return slot;
    }
    auto file = std::make_shared<platform::PieceFile>();
    const bool executable = bool(files_.file_flags(index) & lt::file_storage::flag_executable);
    if (const auto code = file->Open(savePath_, files_.file_path(index), forWrite, executable)) {
        error = Failure(code, index, lt::operation_t::file_open);
        return nullptr;
    }
    slot = file;
    return file;
}

lt::storage_error DiskStorage::Write(const lt::peer_request& request, const char* data) {
    for (const auto& slice : files_.map_block(request.piece, request.start, request.length)) {
        const char* const part = data;
        data += slice.size;
        if (files_.pad_file_at(slice.file_index)) {
            continue;
        }
        lt::storage_error error;
        const auto file = File(slice.file_index, true, error);
        if (!file) {
            return error;
        }
        if (const auto code = file->Write(slice.offset, part, size_t(slice.size))) {
            return Failure(code, slice.file_index, lt::operation_t::file_write);
        }
    }
    return {};
}

lt::storage_error DiskStorage::Read(const lt::peer_request& request, char* data) {
    return ReadSlices(request, data, false);
}

bool DiskStorage::ReadCached(const lt::peer_request& request, char* data) {
    for (const auto& slice : files_.map_block(request.piece, request.start, request.length)) {
        char* const out = data;
        data += slice.size;
        if (files_.pad_file_at(slice.file_index)) {
            std::memset(out, 0, size_t(slice.size));
            continue;
        }
        lt::storage_error ignored;
        const auto file = File(slice.file_index, false, ignored);
        if (!file || !file->ReadCached(slice.offset, out, size_t(slice.size))) {
            return false;
        }
    }
    return true;
}

lt::storage_error DiskStorage::ReadSlices(const lt::peer_request& request, char* data,
                                          bool zerosForMissing) {
    int64_t done = 0;
    for (const auto& slice : files_.map_block(request.piece, request.start, request.length)) {
        char* const out = data + done;
        done += slice.size;
        if (files_.pad_file_at(slice.file_index)) {
            std::memset(out, 0, size_t(slice.size));
            continue;
        }
        lt::storage_error error;
        const auto file = File(slice.file_index, false, error);
        if (!file && zerosForMissing && Missing(error)) {
            std::memset(out, 0, size_t(slice.size));
            continue;
        }
        if (!file) {
            return error;
        }
        size_t got = 0;
        if (const auto code = file->Read(slice.offset, out, size_t(slice.size), got)) {
            return Failure(code, slice.file_index, lt::operation_t::file_read);
        }
        if (got < size_t(slice.size) && !zerosForMissing) {
            return lt::storage_error(boost::asio::error::eof, slice.file_index,
                                     lt::operation_t::file_read);
        }
        std::memset(out + got, 0, size_t(slice.size) - got);
    }
    return {};
}

lt::storage_error DiskStorage::Hash(lt::piece_index_t piece, lt::sha1_hash& hash) {
    const int64_t size = files_.piece_size(piece);
    // A piece that is not in the page cache (a check of files already there) is read ahead
    // whole, so the chunks below do not each wait for the disk.
    ReadAhead(piece);
    thread_local std::vector<char> buffer(kHashChunk);
    lt::hasher hasher;
    for (int64_t done = 0; done < size;) {
        const int64_t length = std::min(kHashChunk, size - done);
        if (auto error = ReadSlices({piece, int(done), int(length)}, buffer.data(), true)) {
            return error;
        }
        hasher.update(buffer.data(), int(length));
        done += length;
    }
    hash = hasher.final();
    LeaveBehind(piece);
    return {};
}

void DiskStorage::ReadAhead(lt::piece_index_t piece) {
    if (piece < lt::piece_index_t(0) || piece >= files_.end_piece()) {
        return;
    }
    for (const auto& slice : files_.map_block(piece, 0, files_.piece_size(piece))) {
        lt::storage_error ignored;
        if (const auto file = files_.pad_file_at(slice.file_index)
                                  ? nullptr
                                  : File(slice.file_index, false, ignored)) {
            file->WillNeed(slice.offset, slice.size);
        }
    }
}

void DiskStorage::Window::Push(const Range& range) {
    ranges.push_back(range);
    bytes += range.size;
}

std::vector<DiskStorage::Range> DiskStorage::Window::TakeBeyond(int64_t limit) {
    std::vector<Range> taken;
    while (bytes > limit && !ranges.empty()) {
        taken.push_back(ranges.front());
        bytes -= ranges.front().size;
        ranges.pop_front();
    }
    return taken;
}

// Moves the hashed piece into the windows and acts on what falls out of them: the disk starts
// writing what leaves the first, and what leaves the second leaves the page cache (what the disk
// has not written yet stays; nothing waits for it).
void DiskStorage::LeaveBehind(lt::piece_index_t piece) {
    std::vector<Range> toWrite;
    std::vector<Range> toDrop;
    {
        std::lock_guard lock(mutex_);
        for (const auto& slice : files_.map_block(piece, 0, files_.piece_size(piece))) {
            if (!files_.pad_file_at(slice.file_index)) {
                hashed_.Push({slice.file_index, slice.offset, slice.size});
            }
        }
        toWrite = hashed_.TakeBeyond(kWritebackLag);
        for (const auto& range : toWrite) {
            writing_.Push(range);
        }
        toDrop = writing_.TakeBeyond(kDropLag);
    }
    for (const auto& range : toWrite) {
        lt::storage_error ignored;
        if (const auto file = File(range.file, false, ignored)) {
            file->StartWriteback(range.offset, range.size);
        }
    }
    for (const auto& range : toDrop) {
        lt::storage_error ignored;
        if (const auto file = File(range.file, false, ignored)) {
            file->Drop(range.offset, range.size);
        }
    }
}

void DiskStorage::CloseFiles() {
    std::vector<std::shared_ptr<platform::PieceFile>> files;
    std::lock_guard lock(mutex_);
    files.swap(open_);
    open_.resize(files.size());
    // What is still cached goes when the system needs the room.
    hashed_ = {};
    writing_ = {};
}

}  // namespace kit
