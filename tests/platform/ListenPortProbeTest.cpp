// The listen-port probe against ports held the ways another program holds them.
#include <gtest/gtest.h>

#include "PortHolder.h"
#include "platform/ListenPortProbe.h"

namespace {

// Every test here uses this one port, so nothing else on the machine may hold it during the run.
constexpr uint16_t kPort = 9105;

TEST(ListenPortProbe, FreePortPasses) {
    EXPECT_FALSE(platform::ProbeListenPort(kPort));
}

TEST(ListenPortProbe, PortHeldForAnyOfTcpUdpIpv4Ipv6IsInUse) {
    using fixtures::PortHolder;
    struct Case {
        const char* name;
        PortHolder::Kind kind;
        PortHolder::Family family;
    };
    const Case cases[] = {{"TCP over IPv4", PortHolder::Kind::Tcp, PortHolder::Family::V4},
                          {"UDP over IPv4", PortHolder::Kind::Udp, PortHolder::Family::V4},
                          {"TCP over IPv6", PortHolder::Kind::Tcp, PortHolder::Family::V6},
                          {"UDP over IPv6", PortHolder::Kind::Udp, PortHolder::Family::V6}};
    for (const Case& c : cases) {
        // Lives for one iteration only, so the port is held in just one way at a time.
        const PortHolder holder(kPort, c.kind, c.family);
        if (!holder.bound()) {
            // Failing to bind is accepted for IPv6 alone; over IPv4 it ends the test, since the
            // probe would have nothing to find.
            ASSERT_EQ(c.family, PortHolder::Family::V6) << c.name;
            continue;  // no IPv6 on this machine
        }
        EXPECT_EQ(platform::ProbeListenPort(kPort), std::errc::address_in_use) << c.name;
    }
    // By now the last holder is gone, so a port still in use would have been left bound by one of
    // the probes.
    EXPECT_FALSE(platform::ProbeListenPort(kPort)) << "the probe itself held the port";
}

}  // namespace
