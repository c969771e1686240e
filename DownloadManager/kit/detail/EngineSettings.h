#pragma once

#include <cstdint>
#include <string>

#include <libtorrent/fwd.hpp>

#include "kit/DLBT.h"
#include "kit/detail/SpeedLimits.h"

// What the kit tells the engine: the settings it starts with and those it changes later.
namespace kit {

// Listening on `port` only, the switches of `params`, the limits, and the kit's tuning for fast
// transfers.
lt::settings_pack StartSettings(const StartParams& params, uint16_t port,
                                const SpeedLimits::Values& limits);

// Moves the listen sockets to `port`.
lt::settings_pack ListenSettings(uint16_t port);

// The limits, with the engine's timing that makes them hold at once and evenly.
lt::settings_pack LimitSettings(const SpeedLimits::Values& limits);

lt::settings_pack DhtSettings();

// Whether a NAT-traversal server is given as the kit takes one: an IPv4 address in dotted form
// and a port.
bool ValidHoleServer(const std::string& address, uint16_t port);

}  // namespace kit
