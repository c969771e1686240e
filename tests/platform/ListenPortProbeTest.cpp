// The listen-port probe against ports held the ways another program holds them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ListenPortProbe.h"

namespace {

constexpr uint16_t kPort = 9105;

// A socket of `family` and `type` bound to the wildcard address at kPort, listening for TCP.
class Holder {
  public:
    Holder(int family, int type) : fd_(::socket(family, type | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        int rc = -1;
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kPort);
            rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(kPort);
            rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        bound_ = rc == 0 && (type != SOCK_STREAM || ::listen(fd_, 1) == 0);
    }
    ~Holder() { ::close(fd_); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

TEST(ListenPortProbe, FreePortPasses) {
    EXPECT_FALSE(platform::ProbeListenPort(kPort));
}

TEST(ListenPortProbe, PortHeldForAnyOfTcpUdpIpv4Ipv6IsInUse) {
    struct Case {
        const char* name;
        int family;
        int type;
    };
    const Case cases[] = {{"TCP over IPv4", AF_INET, SOCK_STREAM},
                          {"UDP over IPv4", AF_INET, SOCK_DGRAM},
                          {"TCP over IPv6", AF_INET6, SOCK_STREAM},
                          {"UDP over IPv6", AF_INET6, SOCK_DGRAM}};
    for (const Case& c : cases) {
        const Holder holder(c.family, c.type);
        if (!holder.bound()) {
            ASSERT_EQ(c.family, AF_INET6) << c.name;
            continue;  // no IPv6 on this machine
        }
        EXPECT_EQ(platform::ProbeListenPort(kPort), std::errc::address_in_use) << c.name;
    }
    EXPECT_FALSE(platform::ProbeListenPort(kPort)) << "the probe itself held the port";
}

}  // namespace
