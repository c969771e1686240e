/*
 * Tests a port by binding short-lived sockets to it, TCP before UDP and IPv4 before IPv6 for each.
 * The first error that counts ends the probe. Each socket is closed as its attempt returns, so the
 * port is not reserved and may be taken before the caller binds it.
 */
#include "ListenPortProbe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <cerrno>

#include "UniqueFd.h"

namespace platform {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// These two errors speak about the port itself; others can simply mean that the address family is
// absent.
bool Held(const std::error_code& error) {
    return error == std::errc::address_in_use || error == std::errc::permission_denied;
}

std::error_code TryBind(int family, int type, uint16_t port) {
    const UniqueFd fd(::socket(family, type | SOCK_CLOEXEC, 0));
    if (!fd) {
        return LastError();
    }
    const int on = 1;
    // The engine sets this too, so a port held only by connections in TIME_WAIT counts as free.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc = -1;
    // The IPv6 branch restricts its socket to IPv6, as a dual-stack wildcard bind would also claim
    // the IPv4 port and blur the two results.
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_any;
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The error is read into the return value before fd is destroyed, so closing the socket cannot
    // overwrite errno.
    return rc == 0 ? std::error_code() : LastError();
}

}  // namespace

std::error_code ProbeListenPort(uint16_t port) {
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        // IPv4 must be usable; IPv6 only counts where the machine has it.
        if (const auto error = TryBind(AF_INET, type, port)) {
            return error;
        }
        // On a machine without IPv6 the socket call fails with something like EAFNOSUPPORT, which
        // Held() rejects, and the probe goes on.
        if (const auto error = TryBind(AF_INET6, type, port); Held(error)) {
            return error;
        }
    }
    return {};
}

}  // namespace platform
