#pragma once

#include <libtorrent/fwd.hpp>

namespace kit {

// Puts every peer, web seeds included, under the session's limits. The engine by default leaves
// peers on local and private networks (loopback, 10/8, 192.168/16 and the like) outside them,
// and many players reach the swarm only through such addresses. Those peers keep the rest of
// what their class gives them (they are always unchoked). For connections made after the call.
void LimitEveryPeer(lt::session& session);

}  // namespace kit
