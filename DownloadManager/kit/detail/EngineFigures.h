#pragma once

#include <cstdint>

#include <libtorrent/fwd.hpp>

#include "kit/detail/SourceTally.h"
#include "kit/detail/TransferTypes.h"

// The engine's figures in the kit's terms.
namespace kit {

// The kind of connection a peer is, as the source counters and the peer list tell them apart.
SourceKind KindOf(const lt::peer_info& peer);

PeerFigures PeerFrom(const lt::peer_info& peer);

// The figures of a transfer of `totalSize` content bytes from the engine's status.
TransferFigures FiguresFrom(const lt::torrent_status& status, uint64_t totalSize);

}  // namespace kit
