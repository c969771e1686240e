/*
 * Checks name resolution to a single IPv4 address and the lookup of this machine's own host name.
 * The resolution cases pair an expected error with an expected address.
 */
#include "platform/HostAddress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(HostAddressTest, FirstIPv4AddressOfAName) {
    const struct {
        const char* name;
        std::error_code error;
        const char* address;
    } cases[] = {
        {"localhost", {}, "127.0.0.1"},
        {"127.0.0.1", {}, "127.0.0.1"},
        {"", make_error_code(std::errc::no_such_device_or_address), ""},
    };
    for (const auto& c : cases) {
        std::string address;
        EXPECT_EQ(platform::FirstIPv4Address(c.name, 10s, {}, address), c.error) << c.name;
        // Checked for the failing case too: an error must leave the address empty.
        EXPECT_EQ(address, c.address) << c.name;
    }
}

TEST(HostAddressTest, HostNameIsKnown) {
    const auto name = platform::HostName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    EXPECT_LE(name->size(), 127u);
}

}  // namespace
