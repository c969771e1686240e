#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include "kit/detail/SourceTally.h"
#include "kit/detail/WebSeedRestarts.h"

namespace kit {

// Adds to a transfer's parameters the watch that tallies, by kind of connection, the payload each
// of its connections receives, on the engine's network thread as each block arrives. A web seed's
// connection that sees a restart asked for ends at its next block; the engine makes a new one.
void WatchConnections(lt::add_torrent_params& params, std::shared_ptr<TransferTally> tally,
                      std::shared_ptr<const WebSeedRestarts> restarts);

}  // namespace kit
