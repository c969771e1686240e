#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Single-file BitTorrent v1 torrents as a publisher makes them for the downloader: the file's
// pieces, its web seeds and its trackers (one tier each).
namespace kit {

struct TorrentRecipe {
    std::filesystem::path file;  // its name is the torrent's name
    int pieceSize = 0;           // bytes: a power of two of 16 KiB or more; 0 lets libtorrent pick
    std::vector<std::string> webSeeds;
    std::vector<std::string> trackers;
};

struct MadeTorrent {
    std::string bytes;     // the .torrent file (bencoded)
    std::string infoHash;  // 40 lower-case hexadecimal digits
    std::string error;     // empty when it was made
};

// Hashes the file's pieces (reading it once) and makes its torrent. A file the owner may run is
// marked executable in it, so the downloader makes it runnable.
MadeTorrent MakeSingleFileTorrent(const TorrentRecipe& recipe);

// The same torrent (its info dictionary byte for byte, so the same info-hash) naming other web
// seeds and trackers instead of its own.
MadeTorrent RewrapTorrent(std::string_view torrent, const std::vector<std::string>& webSeeds,
                          const std::vector<std::string>& trackers);

// What a torrent file says.
struct TorrentSummary {
    std::string infoHash;  // 40 lower-case hexadecimal digits (v1)
    std::string name;
    bool singleFile = false;  // one file, named as the torrent
    bool executable = false;
    int64_t length = 0;
    int pieceLength = 0;
    int pieces = 0;
    std::vector<std::string> webSeeds;
    std::vector<std::string> trackers;
};

// Nothing, with the reason in `error`, when `torrent` is not a torrent file.
std::optional<TorrentSummary> ReadTorrent(std::string_view torrent, std::string* error = nullptr);

// Whether `data` is piece `piece` of the torrent: its length and its SHA-1 hash.
bool IsPieceOf(std::string_view torrent, int piece, std::string_view data);

// Whether `file` holds exactly the torrent's content (one file: its length, then every piece's
// hash), reading it once.
bool FileMatchesTorrent(std::string_view torrent, const std::filesystem::path& file);

}  // namespace kit
