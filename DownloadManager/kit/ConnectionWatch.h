#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include "kit/SourceTally.h"

namespace kit {

// Adds to a transfer's parameters the watch that tallies, by kind of connection, the payload each
// of its connections receives, on the engine's network thread as each block arrives.
void WatchConnections(lt::add_torrent_params& params, std::shared_ptr<TransferTally> tally);

}  // namespace kit
