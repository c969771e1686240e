/*
 * Finds a listen port by really binding it: a probe socket is opened, bound to the wildcard
 * address and closed again, for TCP and UDP on IPv4 and IPv6. The range search tries candidates in
 * ascending order and stops at the first success. Nothing stays reserved, so the answer holds only
 * for the moment of the probe.
 */
#include "kit/ListenPortProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kit {
namespace {

enum class Bind { Free, Taken, Unsupported };

Bind TryBind(int family, int type, uint16_t port) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Bind::Unsupported;
    }
    const int on = 1;
    // The engine sets this too, so a port held only by connections in TIME_WAIT still counts as
    // free.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_any;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc == 0) {
        return Bind::Free;
    }
    // EACCES means a port this process may not bind, such as a privileged one, so it counts as
    // taken rather than as a missing address family.
    return error == EADDRINUSE || error == EACCES ? Bind::Taken : Bind::Unsupported;
}

}  // namespace

bool ListenPortFree(uint16_t port) {
    // IPv4 must be usable; IPv6 only counts where the machine has it.
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        if (TryBind(AF_INET, type, port) != Bind::Free) {
            return false;
        }
        if (TryBind(AF_INET6, type, port) == Bind::Taken) {
            return false;
        }
    }
    return true;
}

std::optional<uint16_t> FirstFreeListenPort(uint16_t first, uint16_t last,
                                            const std::set<uint16_t>& skip) {
    // The counter is wider than a port: with `last` at 65535 a uint16_t would wrap to 0 and the
    // loop would not end.
    for (uint32_t port = first; port <= last; ++port) {
        const auto candidate = static_cast<uint16_t>(port);
        // Port 0 is passed over because binding it lets the system pick any port.
        if (candidate != 0 && skip.count(candidate) == 0 && ListenPortFree(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace kit
