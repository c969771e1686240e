#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace stats {

// How long a report waits for the host's own name to resolve before it goes without it.
constexpr std::chrono::milliseconds kNameLookupLimit{2000};

// The first IPv4 address of this host's name in dotted form; empty when the name is unknown, does
// not resolve within kNameLookupLimit, or `stop` is requested first.
std::string LocalIPv4Address(std::stop_token stop = {});

}  // namespace stats
