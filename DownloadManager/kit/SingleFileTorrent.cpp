/*
 * Makes, rewrites, reads and checks BitTorrent v1 torrents held in memory as bencoded bytes. Both
 * makers finish in Made(), which parses the new bytes back, so a result carries an info-hash only
 * when libtorrent accepts it. The reader and the two checks start with the same Parse(), and each
 * call parses the torrent anew, as no state is kept between calls. Failures come back as an error
 * text, an empty optional or false.
 */
#include "SingleFileTorrent.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

namespace kit {
namespace {

namespace fs = std::filesystem;

// The keys of a torrent's outer dictionary that name its sources.
bool NamesSources(std::string_view key) {
    return key == "announce" || key == "announce-list" || key == "url-list" || key == "httpseeds";
}

std::string Hex(const lt::sha1_hash& hash) {
    std::ostringstream text;
    text << hash;
    return text.str();
}

// A torrent with both v1 and v2 hashes passes; one with v2 alone is refused, since the info-hash
// and the piece checks here use SHA-1. `error` may be null.
std::optional<lt::torrent_info> Parse(std::string_view torrent, std::string* error) {
    lt::error_code code;
    lt::torrent_info info(lt::span<char const>(torrent.data(), static_cast<long>(torrent.size())),
                          code, lt::from_span);
    if (code) {
        if (error != nullptr) {
            *error = code.message();
        }
        return std::nullopt;
    }
    if (!info.info_hashes().has_v1()) {
        if (error != nullptr) {
            *error = "not a BitTorrent v1 torrent";
        }
        return std::nullopt;
    }
    return info;
}

// When the parse fails the bytes stay filled in beside the error, so callers must test `error`,
// not whether `bytes` is empty.
MadeTorrent Made(std::vector<char> bytes) {
    MadeTorrent made;
    made.bytes.assign(bytes.begin(), bytes.end());
    const auto info = Parse(made.bytes, &made.error);
    if (info) {
        made.infoHash = Hex(info->info_hashes().v1);
    }
    return made;
}

MadeTorrent Failed(std::string error) {
    MadeTorrent made;
    made.error = std::move(error);
    return made;
}

}  // namespace

MadeTorrent MakeSingleFileTorrent(const TorrentRecipe& recipe) {
    try {
        lt::file_storage files;
        lt::add_files(files, recipe.file.string());
        // add_files() walks into a folder, so a folder of three files gives three entries and is
        // refused here.
        if (files.num_files() != 1) {
            return Failed("not a regular file: " + recipe.file.string());
        }
        lt::create_torrent maker(files, recipe.pieceSize, lt::create_torrent::v1_only);
        for (const std::string& seed : recipe.webSeeds) {
            maker.add_url_seed(seed);
        }
        // The position is the tier: the first tracker gets tier 0, the second tier 1.
        for (size_t tier = 0; tier < recipe.trackers.size(); ++tier) {
            maker.add_tracker(recipe.trackers[tier], static_cast<int>(tier));
        }
        lt::error_code code;
        // The parent folder is passed because the stored path already begins with the file's own
        // name.
        lt::set_piece_hashes(maker, recipe.file.parent_path().string(), code);
        if (code) {
            return Failed(recipe.file.string() + ": " + code.message());
        }
        return Made(maker.generate_buf());
    } catch (const std::exception& fault) {
        return Failed(recipe.file.string() + ": " + fault.what());
    }
}

MadeTorrent RewrapTorrent(std::string_view torrent, const std::vector<std::string>& webSeeds,
                          const std::vector<std::string>& trackers) {
    lt::error_code code;
    const lt::bdecode_node root =
        lt::bdecode(lt::span<char const>(torrent.data(), static_cast<long>(torrent.size())), code);
    if (code || root.type() != lt::bdecode_node::dict_t || !root.dict_find_dict("info")) {
        return Failed("not a torrent file");
    }
    lt::entry rewrapped(lt::entry::dictionary_t);
    for (int index = 0; index < root.dict_size(); ++index) {
        const auto [boostKey, value] = root.dict_at(index);
        const std::string key(boostKey.data(), boostKey.size());
        if (key == "info") {
            // The info-hash is taken over these exact bytes. They are copied undecoded, because
            // encoding them again could change them, for instance where keys were out of order,
            // and so give another torrent.
            const lt::span<char const> section = value.data_section();
            rewrapped["info"] = lt::entry::preformatted_type(section.begin(), section.end());
        } else if (!NamesSources(key)) {
            rewrapped[key] = lt::entry(value);
        }
    }
    // The old sources were left out above, so an empty list leaves the torrent without trackers;
    // the web seeds below work alike.
    if (!trackers.empty()) {
        rewrapped["announce"] = trackers.front();
        lt::entry::list_type tiers;
        for (const std::string& tracker : trackers) {
            tiers.emplace_back(lt::entry::list_type{lt::entry(tracker)});
        }
        rewrapped["announce-list"] = tiers;
    }
    if (!webSeeds.empty()) {
        lt::entry::list_type seeds(webSeeds.begin(), webSeeds.end());
        rewrapped["url-list"] = seeds;
    }
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), rewrapped);
    return Made(std::move(bytes));
}

std::optional<TorrentSummary> ReadTorrent(std::string_view torrent, std::string* error) {
    const auto info = Parse(torrent, error);
    if (!info) {
        return std::nullopt;
    }
    TorrentSummary summary;
    summary.infoHash = Hex(info->info_hashes().v1);
    summary.name = info->name();
    const lt::file_storage& files = info->files();
    // A torrent with one file inside a folder has a path like "name/file", which differs from its
    // name, and so does not count.
    summary.singleFile =
        files.num_files() == 1 && files.file_path(lt::file_index_t{0}) == info->name();
    summary.executable = (files.file_flags(lt::file_index_t{0}) &
                          lt::file_storage::flag_executable) != lt::file_flags_t{};
    summary.length = info->total_size();
    summary.pieceLength = info->piece_length();
    summary.pieces = info->num_pieces();
    for (const lt::web_seed_entry& seed : info->web_seeds()) {
        summary.webSeeds.push_back(seed.url);
    }
    for (const lt::announce_entry& tracker : info->trackers()) {
        summary.trackers.push_back(tracker.url);
    }
    return summary;
}

bool IsPieceOf(std::string_view torrent, int piece, std::string_view data) {
    const auto info = Parse(torrent, nullptr);
    // The range test comes before piece_size(), which needs a valid index. With 40,000 bytes in
    // pieces of 16,384, piece 2 is the last and must be 7,232 bytes long.
    if (!info || piece < 0 || piece >= info->num_pieces() ||
        static_cast<size_t>(info->piece_size(lt::piece_index_t{piece})) != data.size()) {
        return false;
    }
    const lt::sha1_hash hash = lt::hasher(data.data(), static_cast<int>(data.size())).final();
    return hash == info->hash_for_piece(lt::piece_index_t{piece});
}

bool FileMatchesTorrent(std::string_view torrent, const fs::path& file) {
    const auto info = Parse(torrent, nullptr);
    std::error_code sizeError;
    // A wrong length is refused before anything is hashed, which also catches extra bytes after
    // the last piece that the loop would not read.
    if (!info || info->num_files() != 1 ||
        static_cast<int64_t>(fs::file_size(file, sizeError)) != info->total_size() || sizeError) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string piece;
    // One piece is in memory at a time, and each read() continues where the last one ended; a file
    // that could not be opened fails the first read.
    for (lt::piece_index_t index{0}; index < info->end_piece(); ++index) {
        piece.resize(static_cast<size_t>(info->piece_size(index)));
        if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
            lt::hasher(piece.data(), static_cast<int>(piece.size())).final() !=
                info->hash_for_piece(index)) {
            return false;
        }
    }
    return true;
}

}  // namespace kit
