/*
 * Checks the power-off request against a private message bus and a fake login manager, so the real
 * machine is not asked. The fixture points the system bus address at the private bus before each
 * test. The fake is given its answer in advance and records the calls it receives, which the tests
 * compare as text.
 */
#include "platform/PowerOff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "PrivateBus.h"

namespace {

class PowerOff : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does; static storage gives all of them the life of the process.
        static int argc = 1;
        static char name[] = "power_off_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(bus_.running());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    }
    fixtures::PrivateBus bus_;
};

TEST_F(PowerOff, PermittedManagerIsAskedOnceWithoutInteraction) {
    fixtures::FakeLogin login(bus_, "yes");
    ASSERT_TRUE(login.running());
    EXPECT_FALSE(platform::PowerOffMachine());
    // Permission is queried first, and the request itself follows once, with false as its
    // argument.
    EXPECT_EQ(login.calls(), "CanPowerOff\nPowerOff false\n");
}

TEST_F(PowerOff, AnyOtherAnswerPowersNothingOff) {
    for (const char* answer : {"no", "challenge", "na"}) {
        // A new fake for each answer, so its record holds only this round's calls.
        fixtures::FakeLogin login(bus_, answer);
        ASSERT_TRUE(login.running());
        EXPECT_EQ(platform::PowerOffMachine(),
                  std::make_error_code(std::errc::operation_not_permitted))
            << answer;
        // Only the query was recorded: "challenge" also counts as a refusal.
        EXPECT_EQ(login.calls(), "CanPowerOff\n") << answer;
    }
}

TEST_F(PowerOff, NoManagerOrNoBusIsRefusedConnection) {
    // First the bus runs without a login manager on it, then the address leads to no bus at all;
    // both must end in the same error.
    EXPECT_EQ(platform::PowerOffMachine(), std::make_error_code(std::errc::connection_refused));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_EQ(platform::PowerOffMachine(), std::make_error_code(std::errc::connection_refused));
}

}  // namespace
