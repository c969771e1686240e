#pragma once

#include <cstdint>
#include <system_error>

namespace platform {

// Whether `port` can be bound for TCP and for UDP on the wildcard address of IPv4, and of IPv6
// where the machine has it, as a BitTorrent engine binds its listen port. Empty when it can;
// address_in_use or permission_denied when something holds it or it is reserved; the error of
// the failing call when IPv4 sockets cannot be had at all.
std::error_code ProbeListenPort(uint16_t port);

}  // namespace platform
