// Start-up of the kit: listen ports, speed limits, the NAT-traversal server setting. Every test
// runs in a process (and a network namespace) of its own, so each starts a fresh engine.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "PortHolder.h"
#include "kit/DLBT.h"
#include "kit/KitTesting.h"

namespace {

// The tests drive the kit through its public DLBT calls and read the outcome back from
// kit::testing::Session(). Each test calls DLBT_Startup itself and none shuts the engine down, so
// a second test in the same process would meet the engine of the first. What happens before that
// call matters as much as what follows: ports are occupied, speed limits set or a server offered
// first, and the checks show what the start made of it.
struct PortCase {
    const char* name;
    std::vector<uint16_t> tcpTaken;
    std::vector<uint16_t> udpTaken;
    uint16_t expected;  // 0: the start fails
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the struct's raw bytes.
void PrintTo(const PortCase& portCase, std::ostream* out) {
    *out << portCase.name;
}

class ListenPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(ListenPortTest, TakesFirstFreePortOfRange) {
    using fixtures::PortHolder;
    // Holders keep their ports until the test body ends, so the ports are still taken while
    // DLBT_Startup searches.
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (uint16_t port : GetParam().tcpTaken) {
        holders.push_back(std::make_unique<PortHolder>(port, PortHolder::Kind::Tcp));
        ASSERT_TRUE(holders.back()->bound()) << port;
    }
    for (uint16_t port : GetParam().udpTaken) {
        holders.push_back(std::make_unique<PortHolder>(port, PortHolder::Kind::Udp));
        ASSERT_TRUE(holders.back()->bound()) << port;
    }
    const StartParams params;
    const int started = DLBT_Startup(&params);
    if (GetParam().expected == 0) {
        EXPECT_EQ(started, 0);
        EXPECT_FALSE(kit::testing::Session().running);
        return;
    }
    ASSERT_NE(started, 0);
    EXPECT_EQ(kit::testing::Session().listenPort, GetParam().expected);
}

// Both ends count: 9005 to 9015 is eleven ports, so taking them all leaves the start nothing to
// listen on.
std::vector<uint16_t> WholeRange() {
    std::vector<uint16_t> ports;
    for (uint16_t port = 9005; port <= 9015; ++port) {
        ports.push_back(port);
    }
    return ports;
}

// A port counts as free only when both protocols can have it: with 9005 taken for TCP and 9006 for
// UDP, the start lands on 9007.
INSTANTIATE_TEST_SUITE_P(
    Kit, ListenPortTest,
    ::testing::Values(
        PortCase{"AllFree", {}, {}, 9005}, PortCase{"FirstTakenForTcp", {9005}, {}, 9006},
        PortCase{"TakenForUdpOnly", {9005}, {9006}, 9007},
        PortCase{
            "OnlyLastFree", {9005, 9006, 9007, 9008, 9009, 9010, 9011, 9012, 9013, 9014}, {}, 9015},
        PortCase{"AllElevenTaken", WholeRange(), {}, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A repeated start reports success and leaves the session on its first port.
TEST(KitStartup, SecondStartFindsTheEngineRunning) {
    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
    EXPECT_NE(DLBT_Startup(&params), 0);
    EXPECT_EQ(kit::testing::Session().listenPort, 9005);
}

struct DhtCase {
    const char* name;
    uint8_t flag;
    bool enabled;
};

void PrintTo(const DhtCase& dhtCase, std::ostream* out) {
    *out << dhtCase.name;
}

class DhtFlagTest : public ::testing::TestWithParam<DhtCase> {};

TEST_P(DhtFlagTest, EngineFollowsTheFlag) {
    StartParams params;
    params.startDHT = GetParam().flag;
    ASSERT_NE(DLBT_Startup(&params), 0);
    EXPECT_EQ(kit::testing::Session().dhtEnabled, GetParam().enabled);
}

// "Default" reads the flag from a fresh StartParams, so it fails if the default ever turns to off.
INSTANTIATE_TEST_SUITE_P(Kit, DhtFlagTest,
                         ::testing::Values(DhtCase{"Off", 0, false},
                                           DhtCase{"Default", StartParams().startDHT, true},
                                           DhtCase{"AnyNonZero", 7, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(KitSpeedLimits, ReachTheRunningSessionAtOnce) {
    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
    DLBT_SetUploadSpeedLimit(50 * 1024);
    DLBT_SetDownloadSpeedLimit(300 * 1024);
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, 50 * 1024);
    EXPECT_EQ(kit::testing::Session().downloadRateLimit, 300 * 1024);
    // Zero and below lift the limit.
    DLBT_SetUploadSpeedLimit(0);
    // A negative limit reads back as 0, not as -1.
    DLBT_SetDownloadSpeedLimit(-1);
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, 0);
    EXPECT_EQ(kit::testing::Session().downloadRateLimit, 0);
}

// Limits set without an engine are kept until one starts; the two values differ so that a mix-up
// of the directions shows.
TEST(KitSpeedLimits, SetBeforeStartApplyWhenItStarts) {
    DLBT_SetUploadSpeedLimit(1234);
    DLBT_SetDownloadSpeedLimit(5678);
    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, 1234);
    EXPECT_EQ(kit::testing::Session().downloadRateLimit, 5678);
}

// Here zero means accepted, the reverse of DLBT_Startup. The first call and the accepted one have
// the same arguments, so only the running engine separates them.
TEST(KitHoleServer, TakenOnlyAfterStartAndOnlyWhenValid) {
    EXPECT_NE(DLBT_AddHoleServer("10.1.2.3", 8080), 0);  // no engine yet
    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
    EXPECT_EQ(DLBT_AddHoleServer("10.1.2.3", 8080), 0);
    // Only a complete dotted IPv4 address passes: three parts, a part above 255, a host name, IPv6
    // and a leading space are all refused.
    for (const char* bad : {"", "10.1.2", "10.1.2.300", "holes.example", "::1", " 10.1.2.4"}) {
        EXPECT_NE(DLBT_AddHoleServer(bad, 8080), 0) << bad;
    }
    EXPECT_NE(DLBT_AddHoleServer(nullptr, 8080), 0);
    EXPECT_NE(DLBT_AddHoleServer("10.1.2.5", 0), 0);
}

}  // namespace
