#pragma once

#include <filesystem>
#include <memory>

#include <libtorrent/fwd.hpp>

#include "kit/detail/TransferTypes.h"

// What a transfer starts from: its torrent file and, when it belongs to the torrent, its resume
// file.
namespace kit {

// Null when the file is missing, unreadable, too large or not a torrent with files.
std::shared_ptr<lt::torrent_info> LoadTorrent(const std::filesystem::path& path);

// The engine's parameters for a transfer that starts at once: the resume file's when it belongs
// to this torrent, else fresh ones, which make the engine check what is already on disk.
lt::add_torrent_params TransferParams(const TransferRequest& request,
                                      std::shared_ptr<lt::torrent_info> info);

}  // namespace kit
