#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_request.hpp>

namespace platform {
class PieceFile;
}

namespace kit {

// One torrent's payload on disk as the disk back end sees it: blocks written straight from the
// engine's buffer, read for peers, and pieces hashed from the page cache once all their blocks
// are in. Hashed pieces far enough behind are sent to the disk and then dropped from the page
// cache, so that a large payload does not fill the cache and make every later write reclaim it;
// a payload that fits the window never pays for that. The files and their layout are the
// engine's own. Writes, reads and hashes may run on different threads at once.
class DiskStorage {
  public:
    DiskStorage(const lt::file_storage& files, std::string savePath);
    ~DiskStorage();
    DiskStorage(const DiskStorage&) = delete;
    DiskStorage& operator=(const DiskStorage&) = delete;

    // Writes the block before it returns: the caller's buffer is free again then.
    lt::storage_error Write(const lt::peer_request& request, const char* data);
    lt::storage_error Read(const lt::peer_request& request, char* data);
    // Reads the block only if it is all in the page cache (so it never waits for the disk);
    // false when it is not, or on any error: Read tells then.
    bool ReadCached(const lt::peer_request& request, char* data);
    // Hashes the piece from what is on disk; a missing file or a short one reads as zeros, which
    // fails the hash and leaves the piece to be downloaded.
    lt::storage_error Hash(lt::piece_index_t piece, lt::sha1_hash& hash);
    // Starts reading the piece from the disk for a hash that follows; nothing past the end.
    void ReadAhead(lt::piece_index_t piece);
    // Closes the files; they open again when needed. Only while no other thread works on this
    // storage.
    void CloseFiles();

  private:
    std::shared_ptr<platform::PieceFile> File(lt::file_index_t index, bool forWrite,
                                              lt::storage_error& error);
    struct Range {
        lt::file_index_t file;
        int64_t offset;
        int64_t size;
    };
    // The ranges of a window, oldest first, and their bytes.
    struct Window {
        std::deque<Range> ranges;
        int64_t bytes = 0;
        void Push(const Range& range);
        // The oldest ranges past `limit` bytes, taken out.
        std::vector<Range> TakeBeyond(int64_t limit);
    };

    lt::storage_error ReadSlices(const lt::peer_request& request, char* data, bool zerosForMissing);
    void LeaveBehind(lt::piece_index_t piece);

    const lt::file_storage files_;
    const std::string savePath_;
    std::mutex mutex_;  // guards the three below
    std::vector<std::shared_ptr<platform::PieceFile>> open_;
    Window hashed_;   // hashed, still to be sent to the disk
    Window writing_;  // on their way to the disk, still cached
};

}  // namespace kit
