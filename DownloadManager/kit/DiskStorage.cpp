/*
 * Stores a torrent's pieces in its files and hashes them. Write feeds a block to its piece's
 * hasher if it comes next in order, and gathers contiguous blocks into a run that goes to disk in
 * one go. Read flushes the piece first; Hash ends the piece's state, writes what is held, reads
 * back what the hasher missed and lets older ranges leave the page cache. mutex_ guards the tables
 * of files, pieces and written ranges, but not the contents of a piece's state, so calls that
 * change one piece must not overlap.
 */
#include "kit/DiskStorage.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>

#include "platform/PieceFile.h"

namespace kit {
namespace {

// Hashed pieces' ranges left in the page cache before the oldest is dropped from it: their
// writeback starts when they are hashed, and by then most of it is done. Nothing waits for the
// disk: what it has not written yet stays cached.
constexpr size_t kWritebackLag = 16;
// Contiguous blocks of a piece written in one call.
constexpr int64_t kRunBytes = 256 << 10;
// What a hash reads from disk at a time: small enough to stay in the core's cache between the
// copy out of the page cache and the hash.
constexpr int64_t kHashChunk = 128 << 10;

// Keeps the code's number but puts it in the generic category, where Missing can match it as a
// plain errno value.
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
    // An open file serves again unless it is read-only and a write is wanted. The writable one
    // then takes its slot, while users of the old one keep it alive through their shared pointer.
    if (slot && (slot->writable() || !forWrite)) {
        return slot;
    }
    auto file = std::make_shared<platform::PieceFile>();
    const bool executable = bool(files_.file_flags(index) & lt::file_storage::flag_executable);
    if (const auto code = file->Open(savePath_, files_.file_path(index), forWrite, executable)) {
        error = Failure(code, index, lt::operation_t::file_open);
        return nullptr;
    }
    // Filled only after a successful open, so a failed one is tried again at the next call.
    slot = file;
    return file;
}

DiskStorage::PieceState& DiskStorage::State(lt::piece_index_t piece) {
    std::lock_guard lock(mutex_);
    auto& state = pieces_[static_cast<int>(piece)];
    if (!state) {
        state = std::make_unique<PieceState>();
    }
    // Used after the lock is released: the state sits behind its own pointer and stays put while
    // the table grows. Only TakeState and ClearPiece remove it, so neither may run while a Write
    // of the same piece does.
    return *state;
}

lt::storage_error DiskStorage::Write(const lt::peer_request& request,
                                     std::shared_ptr<const char[]> data) {
    PieceState& state = State(request.piece);
    // A failed write sticks to the piece: further blocks are refused until Hash or ClearPiece
    // drops the state.
    if (state.failed) {
        return state.failed;
    }
    // SHA-1 needs the bytes in order. If blocks of 16384 arrive at 0, 32768 and 16384, the first
    // and last are hashed here and `hashed` stands at 32768; Hash later reads the rest from disk.
    if (state.hashed == request.start) {
        state.hasher.update(data.get(), request.length);
        state.hashed += request.length;
    }
    // A run has no gaps, so a block that does not follow on directly sends the held run to disk
    // first.
    if (state.runLength > 0 && state.runStart + state.runLength != request.start) {
        if (auto error = WriteRun(request.piece, state)) {
            return error;
        }
    }
    if (state.runLength == 0) {
        state.runStart = request.start;
    }
    // Keeps the block's memory alive until the run is written.
    state.runBlocks.push_back(std::move(data));
    state.runSizes.push_back(request.length);
    state.runLength += request.length;
    // With blocks of 16384 bytes the sixteenth in a row reaches the 262144 of kRunBytes and writes
    // the run.
    return state.runLength >= kRunBytes ? WriteRun(request.piece, state) : lt::storage_error();
}

lt::storage_error DiskStorage::WriteRun(lt::piece_index_t piece, PieceState& state) {
    int64_t block = 0;
    int64_t skip = 0;  // bytes of runBlocks[block] already written
    lt::storage_error error;
    // A run can cross file borders; map_block cuts it into one slice per file, and `block` and
    // `skip` carry the position from slice to slice.
    for (const auto& slice : files_.map_block(piece, state.runStart, state.runLength)) {
        error = WriteSlice(slice, state, block, skip);
        if (error) {
            break;
        }
    }
    // Emptied after a failure too. The error kept in the state is then what stops the lost blocks
    // from passing as written.
    state.runBlocks.clear();
    state.runSizes.clear();
    state.runLength = 0;
    if (error) {
        state.failed = error;
    }
    return error;
}

// Writes the slice's share of the run, from runBlocks[block] + skip on, and moves past it.
lt::storage_error DiskStorage::WriteSlice(const lt::file_slice& slice, PieceState& state,
                                          int64_t& block, int64_t& skip) {
    std::vector<std::span<const char>> parts;
    // Collects pieces of the blocks without copying them. With blocks of 16384, a slice of 20000
    // takes all of the first and 3616 of the second, leaving `block` at 1 and `skip` at 3616 for
    // the next file.
    for (int64_t left = slice.size; left > 0;) {
        const int64_t take = std::min<int64_t>(left, state.runSizes[size_t(block)] - skip);
        parts.emplace_back(state.runBlocks[size_t(block)].get() + skip, size_t(take));
        left -= take;
        skip += take;
        if (skip == state.runSizes[size_t(block)]) {
            ++block;
            skip = 0;
        }
    }
    // Checked only after the loop, because the padding's bytes must still be stepped over or the
    // next file would get the wrong ones.
    if (files_.pad_file_at(slice.file_index)) {
        return {};
    }
    lt::storage_error error;
    const auto file = File(slice.file_index, true, error);
    if (!file) {
        return error;
    }
    if (const auto code = file->Write(slice.offset, parts)) {
        return Failure(code, slice.file_index, lt::operation_t::file_write);
    }
    return {};
}

lt::storage_error DiskStorage::FlushPiece(lt::piece_index_t piece) {
    PieceState* state = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = pieces_.find(static_cast<int>(piece));
        if (found == pieces_.end()) {
            return {};
        }
        state = found->second.get();
    }
    if (state->runLength > 0) {
        // The result can be dropped: WriteRun also stores an error in `failed`, which is returned
        // below.
        WriteRun(piece, *state);
    }
    return state->failed;
}

lt::storage_error DiskStorage::Read(const lt::peer_request& request, char* data) {
    // Blocks still held in memory are not in the file yet, so they are written before it is read.
    if (auto error = FlushPiece(request.piece)) {
        return error;
    }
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
        // For hashing, a missing file counts as zeros, so the piece gets a hash that can be
        // compared instead of an error.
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
        // A file shorter than the slice is an error for a reader; for hashing, the tail is filled
        // with zeros below.
        if (got < size_t(slice.size) && !zerosForMissing) {
            return lt::storage_error(boost::asio::error::eof, slice.file_index,
                                     lt::operation_t::file_read);
        }
        std::memset(out + got, 0, size_t(slice.size) - got);
    }
    return {};
}

std::unique_ptr<DiskStorage::PieceState> DiskStorage::TakeState(lt::piece_index_t piece) {
    std::lock_guard lock(mutex_);
    const auto found = pieces_.find(static_cast<int>(piece));
    if (found == pieces_.end()) {
        // A piece with nothing held, such as one checked from existing files, gets a fresh state
        // and is hashed from disk.
        return std::make_unique<PieceState>();
    }
    auto state = std::move(found->second);
    pieces_.erase(found);
    return state;
}

void DiskStorage::ClearPiece(lt::piece_index_t piece) {
    std::lock_guard lock(mutex_);
    // Blocks of the piece that are still held are discarded unwritten, along with its hash
    // progress and any error.
    pieces_.erase(static_cast<int>(piece));
}

lt::storage_error DiskStorage::Hash(lt::piece_index_t piece, lt::sha1_hash& hash) {
    const auto state = TakeState(piece);
    // Written before the hash goes on, since HashFromDisk may have to read these very blocks back.
    if (state->runLength > 0) {
        WriteRun(piece, *state);
    }
    if (state->failed) {
        return state->failed;
    }
    // False when every block came in order: the hasher has then seen the whole piece and nothing
    // is read.
    if (state->hashed < files_.piece_size(piece)) {
        if (auto error = HashFromDisk(piece, *state)) {
            return error;
        }
    }
    hash = state->hasher.final();
    DropBehind(piece);
    return {};
}

lt::storage_error DiskStorage::HashFromDisk(lt::piece_index_t piece, PieceState& state) {
    const int64_t size = files_.piece_size(piece);
    const auto slices = files_.map_block(piece, state.hashed, size - state.hashed);
    for (const auto& slice : slices) {
        // The read-ahead is only a hint, so a failed open is passed over; ReadSlices meets it
        // again and deals with it.
        lt::storage_error ignored;
        if (const auto file = files_.pad_file_at(slice.file_index)
                                  ? nullptr
                                  : File(slice.file_index, false, ignored)) {
            file->WillNeed(slice.offset, slice.size);
        }
    }
    // One buffer for each hashing thread, kept between pieces to save an allocation each time.
    thread_local std::vector<char> buffer(kHashChunk);
    while (state.hashed < size) {
        // A piece of 1 MiB with nothing hashed takes eight reads of 131072 bytes; the last read of
        // other sizes may be shorter.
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
        // Taken only after File has returned, as File locks the same mutex. The ranges due are
        // dropped after the loop for the same reason.
        std::lock_guard lock(mutex_);
        written_.push_back({slice.file_index, slice.offset, slice.size});
        // The lag counts ranges, not pieces: a piece across three files adds three. When a
        // seventeenth range is added, the oldest is due.
        while (written_.size() > kWritebackLag) {
            due.push_back(written_.front());
            written_.pop_front();
        }
    }
    for (const auto& range : due) {
        lt::storage_error ignored;
        if (const auto file = File(range.file, false, ignored)) {
            file->Drop(range.offset, range.size);
        }
    }
}

void DiskStorage::CloseFiles() {
    std::vector<int> held;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [piece, state] : pieces_) {
            if (state->runLength > 0) {
                // Only noted here, because FlushPiece takes the mutex itself.
                held.push_back(piece);
            }
        }
    }
    for (const int piece : held) {
        FlushPiece(lt::piece_index_t(piece));
    }
    std::vector<std::shared_ptr<platform::PieceFile>> files;
    std::deque<Range> due;
    {
        std::lock_guard lock(mutex_);
        files.swap(open_);
        // The table gets its empty slots back, so a later call can open the files again. The
        // handles taken out close when their last user lets go.
        open_.resize(files.size());
        due.swap(written_);
    }
    for (const auto& range : due) {
        // Uses the handles taken out above, as File would open the files anew; a range whose file
        // is not open is skipped.
        if (const auto& file = files[size_t(static_cast<int>(range.file))]) {
            file->Drop(range.offset, range.size);
        }
    }
}

}  // namespace kit
