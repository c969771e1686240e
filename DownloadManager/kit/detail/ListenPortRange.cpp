/*
 * Walks the range upwards and gives the first usable port, or nothing when none is left or `first`
 * exceeds `last`.
 */
#include "kit/detail/ListenPortRange.h"

#include "platform/ListenPortProbe.h"

namespace kit {

std::optional<uint16_t> FirstFreeListenPort(uint16_t first, uint16_t last,
                                            const std::set<uint16_t>& skip) {
    // Wider than the port: a 16-bit counter would wrap at 65535.
    for (uint32_t port = first; port <= last; ++port) {
        const auto candidate = static_cast<uint16_t>(port);
        if (candidate != 0 && skip.count(candidate) == 0 && !platform::ProbeListenPort(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace kit
