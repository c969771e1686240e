// The one handler of the termination signals: a watch turns them into bytes on a pipe for the
// program's clean end, a latch holds them off a step that must not be cut in half, and the
// earlier handling is back once neither is there.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/TerminationLatch.h"
#include "platform/TerminationSignals.h"

namespace {

using platform::TerminationLatch;
using platform::TerminationSignals;

TEST(TerminationSignals, GoToTheWatchUnlessALatchHoldsThemOff) {
    {
        TerminationSignals signals;
        ASSERT_TRUE(signals.watching());
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        EXPECT_EQ(signals.Take(), SIGTERM);  // the first of them
        EXPECT_EQ(signals.Take(), 0);
        // A latch taken once a signal went to the watch finds the program's end under way.
        const TerminationLatch latch;
        EXPECT_TRUE(latch.caught());
    }
    TerminationSignals signals;
    {
        TerminationLatch latch;
        EXPECT_FALSE(latch.caught());  // a watch of its own: nothing came under it yet
        // Under a latch the signal is only noted; it reaches the watch when the latch goes.
        ::raise(SIGINT);
        EXPECT_TRUE(latch.caught());
        EXPECT_EQ(signals.Take(), 0);
    }
    EXPECT_EQ(signals.Take(), SIGINT);
}

TEST(TerminationSignals, AForgottenSignalGoesNowhere) {
    TerminationSignals signals;
    {
        TerminationLatch latch;
        ::raise(SIGTERM);
        latch.Forget();
    }
    EXPECT_EQ(signals.Take(), 0);
}

struct sigaction Installed(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now;
}

TEST(TerminationSignals, EarlierHandlingIsBackOnceNothingUsesTheHandler) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGHUP, &ignore, &before);
    {
        TerminationSignals signals;
        EXPECT_NE(Installed(SIGTERM).sa_handler, SIG_DFL);
        TerminationLatch latch;
    }
    EXPECT_EQ(Installed(SIGTERM).sa_handler, SIG_DFL);
    EXPECT_EQ(Installed(SIGHUP).sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}

// Without a watch, the signal a latch held off ends the process once the latch goes, as it would
// have at once.
TEST(TerminationSignalsDeathTest, ALatchWithoutAWatchHandsTheSignalToTheDefault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                TerminationLatch latch;
                ::raise(SIGTERM);
                if (!latch.caught()) {
                    ::_exit(2);
                }
            }
            ::_exit(3);  // not reached
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
