#pragma once

#include <cstdint>
#include <optional>
#include <set>

namespace kit {

// True when `port` can be bound for TCP and for UDP on every address of each address family the
// machine has, as the engine binds it.
bool ListenPortFree(uint16_t port);

// The first port of [first, last] that is free and not in `skip`.
std::optional<uint16_t> FirstFreeListenPort(uint16_t first, uint16_t last,
                                            const std::set<uint16_t>& skip);

}  // namespace kit
