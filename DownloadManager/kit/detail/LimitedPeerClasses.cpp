/*
 * Rewrites the session's peer class filter so that every range it exports, IPv4 and IPv6, also
 * carries the global class.
 */
#include "kit/detail/LimitedPeerClasses.h"

#include <cstdint>
#include <tuple>

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>

namespace kit {
namespace {

// Class ids are bit positions in a filter's flags.
constexpr std::uint32_t kGlobalClass =
    1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);

template <typename Ranges>
void AddGlobalClass(const Ranges& ranges, lt::ip_filter& filter) {
    for (const auto& range : ranges) {
        // The OR keeps the classes the range already had.
        filter.add_rule(range.first, range.last, range.flags | kGlobalClass);
    }
}

}  // namespace

void LimitEveryPeer(lt::session& session) {
    const auto [v4, v6] = session.get_peer_class_filter().export_filter();
    lt::ip_filter filter;
    AddGlobalClass(v4, filter);
    AddGlobalClass(v6, filter);
    session.set_peer_class_filter(filter);
}

}  // namespace kit
