#include "kit/DiskStorage.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>

#include "platform/PieceFile.h"

namespace kit {
namespace {

// Hashed pieces' ranges that may still sit in the page cache before the oldest is pushed to
// the disk and dropped: enough for the disk to catch up without the writer waiting on it.
constexpr size_t kWritebackLag = 16;
// What a hash reads from disk at a time: small enough to stay in the core's cache between the
// copy out of the page cache and the hash.
constexpr int64_t kHashChunk = 128 << 10;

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

DiskStorage::~DiskStorage() {
    CloseFiles();
}

std::shared_ptr<platform::PieceFile> DiskStorage::File(lt::file_index_t index, bool forWrite,
                                                       lt::storage_error& error) {
    std::lock_guard lock(mutex_);
    auto& slot = open_[size_t(static_cast<int>(index))];
    if (slot && (slot->writable() || !forWrite)) {
        return slot;
    }
    auto file = std::make_shared<platform::PieceFile>();
    if (const auto code = file->Open(files_.file_path(index, savePath_), forWrite)) {
        error = Failure(code, index, lt::operation_t::file_open);
        return nullptr;
    }
    slot = file;
    return file;
}

lt::storage_error DiskStorage::Write(const lt::peer_request& request, const char* data) {
    int64_t done = 0;
    for (const auto& slice : files_.map_block(request.piece, request.start, request.length)) {
        if (!files_.pad_file_at(slice.file_index)) {
            lt::storage_error error;
            const auto file = File(slice.file_index, true, error);
            if (!file) {
                return error;
            }
            if (const auto code = file->Write(slice.offset, data + done, size_t(slice.size))) {
                return Failure(code, slice.file_index, lt::operation_t::file_write);
            }
        }
        done += slice.size;
    }
    FeedHash(request, data);
    return {};
}

lt::storage_error DiskStorage::Read(const lt::peer_request& request, char* data) {
    return ReadSlices(request, data, false);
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

void DiskStorage::FeedHash(const lt::peer_request& request, const char* data) {
    std::lock_guard lock(mutex_);
    auto& state = hashes_[static_cast<int>(request.piece)];
    if (!state) {
        if (request.start != 0) {
            hashes_.erase(static_cast<int>(request.piece));
            return;  // out of order: the hash reads this piece back from the disk
        }
        state = std::make_unique<PieceHash>();
    }
    if (state->hashed == request.start) {
        state->hasher.update(data, request.length);
        state->hashed += request.length;
    }
}

std::unique_ptr<DiskStorage::PieceHash> DiskStorage::TakeHash(lt::piece_index_t piece) {
    std::lock_guard lock(mutex_);
    const auto found = hashes_.find(static_cast<int>(piece));
    if (found == hashes_.end()) {
        return std::make_unique<PieceHash>();
    }
    auto state = std::move(found->second);
    hashes_.erase(found);
    return state;
}

void DiskStorage::ClearPiece(lt::piece_index_t piece) {
    std::lock_guard lock(mutex_);
    hashes_.erase(static_cast<int>(piece));
}

lt::storage_error DiskStorage::Hash(lt::piece_index_t piece, lt::sha1_hash& hash) {
    const auto state = TakeHash(piece);
    if (state->hashed < files_.piece_size(piece)) {
        if (auto error = HashFromDisk(piece, *state)) {
            return error;
        }
    }
    hash = state->hasher.final();
    DropBehind(piece);
    return {};
}

lt::storage_error DiskStorage::HashFromDisk(lt::piece_index_t piece, PieceHash& state) {
    const int64_t size = files_.piece_size(piece);
    const auto slices = files_.map_block(piece, state.hashed, size - state.hashed);
    for (const auto& slice : slices) {
        lt::storage_error ignored;
        if (const auto file = files_.pad_file_at(slice.file_index)
                                  ? nullptr
                                  : File(slice.file_index, false, ignored)) {
            file->WillNeed(slice.offset, slice.size);
        }
    }
    thread_local std::vector<char> buffer(kHashChunk);
    while (state.hashed < size) {
        const int64_t length = std::min(kHashChunk, size - state.hashed);
        lt::peer_request request{piece, int(state.hashed), int(length)};
        if (auto error = ReadSlices(request, buffer.data(), true)) {
            return error;
        }
        state.hasher.update(buffer.data(), int(length));
        state.hashed += length;
    }
    return {};
}

void DiskStorage::DropBehind(lt::piece_index_t piece) {
    const int64_t size = files_.piece_size(piece);
    std::vector<Range> due;
    for (const auto& slice : files_.map_block(piece, 0, size)) {
        if (files_.pad_file_at(slice.file_index)) {
            continue;
        }
        lt::storage_error ignored;
        if (const auto file = File(slice.file_index, false, ignored)) {
            file->StartWriteback(slice.offset, slice.size);
        }
        std::lock_guard lock(mutex_);
        written_.push_back({slice.file_index, slice.offset, slice.size});
        while (written_.size() > kWritebackLag) {
            due.push_back(written_.front());
            written_.pop_front();
        }
    }
    for (const auto& range : due) {
        lt::storage_error ignored;
        if (const auto file = File(range.file, false, ignored)) {
            file->WriteAndDrop(range.offset, range.size);
        }
    }
}

void DiskStorage::CloseFiles() {
    std::vector<std::shared_ptr<platform::PieceFile>> files;
    std::deque<Range> due;
    {
        std::lock_guard lock(mutex_);
        files.swap(open_);
        open_.resize(files.size());
        due.swap(written_);
    }
    for (const auto& range : due) {
        if (const auto& file = files[size_t(static_cast<int>(range.file))]) {
            file->WriteAndDrop(range.offset, range.size);
        }
    }
}

}  // namespace kit
