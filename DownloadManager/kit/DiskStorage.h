#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_request.hpp>

namespace platform {
class PieceFile;
}

namespace kit {

// One torrent's payload on disk as the disk back end's threads see it: blocks written and read
// through the torrent's files, pieces hashed as their blocks arrive in order, and each hashed
// piece sent to the disk and dropped from the page cache a few pieces behind, so that the cache
// grows with the payload only as far as the disk lags. The files and their layout are the
// engine's own.
class DiskStorage {
  public:
    DiskStorage(const lt::file_storage& files, std::string savePath);
    ~DiskStorage();
    DiskStorage(const DiskStorage&) = delete;
    DiskStorage& operator=(const DiskStorage&) = delete;

    // Takes the block in; contiguous blocks of a piece go to the disk together, at the latest
    // when the piece is hashed or read. A write that fails is answered by the next write or the
    // hash of that piece.
    lt::storage_error Write(const lt::peer_request& request, std::shared_ptr<const char[]> data);
    lt::storage_error Read(const lt::peer_request& request, char* data);
    // Hashes the piece from what came in order and what is on disk; a missing file or a short one
    // reads as zeros, which fails the hash and leaves the piece to be downloaded.
    lt::storage_error Hash(lt::piece_index_t piece, lt::sha1_hash& hash);
    // Forgets the piece's partial hash (the engine throws its blocks away).
    void ClearPiece(lt::piece_index_t piece);
    // Writes what is held, pushes what is left to the disk and closes the files; they open again
    // when needed. Only while no other disk thread works on this storage.
    void CloseFiles();

  private:
    // What only the piece's own disk thread touches.
    struct PieceState {
        lt::hasher hasher;
        int64_t hashed = 0;
        // Contiguous blocks not written yet, from runStart.
        int64_t runStart = 0;
        int64_t runLength = 0;
        std::vector<std::shared_ptr<const char[]>> runBlocks;
        std::vector<int> runSizes;
        lt::storage_error failed;
    };
    struct Range {
        lt::file_index_t file;
        int64_t offset;
        int64_t size;
    };

    std::shared_ptr<platform::PieceFile> File(lt::file_index_t index, bool forWrite,
                                              lt::storage_error& error);
    lt::storage_error ReadSlices(const lt::peer_request& request, char* data, bool zerosForMissing);
    PieceState& State(lt::piece_index_t piece);
    std::unique_ptr<PieceState> TakeState(lt::piece_index_t piece);
    lt::storage_error WriteRun(lt::piece_index_t piece, PieceState& state);
    lt::storage_error WriteSlice(const lt::file_slice& slice, PieceState& state, int64_t& block,
                                 int64_t& skip);
    lt::storage_error FlushPiece(lt::piece_index_t piece);
    lt::storage_error HashFromDisk(lt::piece_index_t piece, PieceState& state);
    void DropBehind(lt::piece_index_t piece);

    const lt::file_storage files_;
    const std::string savePath_;
    std::mutex mutex_;  // guards the three below
    std::vector<std::shared_ptr<platform::PieceFile>> open_;
    std::unordered_map<int, std::unique_ptr<PieceState>> pieces_;
    std::deque<Range> written_;  // hashed ranges on their way to the disk, oldest first
};

}  // namespace kit
