/*
 * Resolves the host's own name to an IPv4 address, handing the time limit and stop token on.
 */
#include "stats/LocalAddress.h"

#include "platform/HostAddress.h"

namespace stats {

std::string LocalIPv4Address(std::stop_token stop) {
    std::string address;
    if (const auto name = platform::HostName()) {
        platform::FirstIPv4Address(*name, kNameLookupLimit, std::move(stop), address);
    }
    return address;
}

}  // namespace stats
