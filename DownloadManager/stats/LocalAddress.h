#pragma once

#include <chrono>
#include <string>

namespace stats {

// How long a report waits for the host's own name to resolve before it goes without it.
constexpr std::chrono::milliseconds kNameLookupLimit{2000};

// The first IPv4 address of `name` in dotted form; empty when it does not resolve in time.
std::string FirstIPv4Address(const std::string& name,
                             std::chrono::milliseconds limit = kNameLookupLimit);

// The first IPv4 address of this host's name; empty when the name is unknown or unresolved.
std::string LocalIPv4Address();

}  // namespace stats
