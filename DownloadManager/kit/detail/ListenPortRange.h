#pragma once

#include <cstdint>
#include <optional>
#include <set>

namespace kit {

// The first port of [first, last] that is free for the engine (TCP and UDP) and not in `skip`.
std::optional<uint16_t> FirstFreeListenPort(uint16_t first, uint16_t last,
                                            const std::set<uint16_t>& skip);

}  // namespace kit
