// The desktop's services on a private session bus, played by stand-ins: notifications, the
// launcher entry's progress, and the watch for a tray host that comes after the program (a
// status-notifier watcher on the bus, or an XEmbed tray on an X display of the test's own).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>
#include <optional>

#include "Desktop.h"
#include "DesktopServices.h"
#include "platform/DesktopNotifications.h"
#include "platform/LauncherEntry.h"
#include "platform/TrayHostWatch.h"

namespace {

using namespace std::chrono_literals;
using Role = fixtures::FakeDesktopService::Role;
using Lines = std::vector<std::string>;

// Polls by running the Qt event loop, since the callbacks awaited here are delivered through it
// and a plain sleep would hold them back. The condition is tested before the clock, so one that
// already holds returns true without processing an event.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class DesktopServices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static like the application itself, which the tests share because a process may have
        // only one.
        static int argc = 1;
        static char name[] = "desktop_services_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    // Each test gets a new fixture and so its own bus. The address must be set before the body
    // makes a client, and this also replaces the unusable address that one of the tests leaves
    // behind.
    void SetUp() override {
        ASSERT_TRUE(bus_.running());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    }

    // Shows `notification` and waits for the outcome.
    static std::optional<std::error_code> Notify(platform::DesktopNotifications& notifications,
                                                 const platform::Notification& notification) {
        std::optional<std::error_code> outcome;
        notifications.Show(notification, [&](std::error_code error) { outcome = error; });
        // Allows two seconds beyond kNotifyTimeout for the callback. If it still has not run, the
        // result stays empty, which equals no error_code, so the caller's EXPECT_EQ fails.
        RunUntil([&] { return outcome.has_value(); }, platform::kNotifyTimeout + 2s);
        return outcome;
    }

    fixtures::PrivateBus bus_;
};

platform::Notification Sample(const char* body) {
    platform::Notification n;
    n.appName = QStringLiteral("Demo Vale");
    n.iconName = QStringLiteral("tw-download");
    // Four bytes per pixel: 2 x 3 x 4 = 24, matching the stated size.
    n.image = {2, 3, QByteArray(2 * 3 * 4, '\x7f')};
    n.desktopEntry = QStringLiteral("tw-download");
    n.category = QStringLiteral("transfer.complete");
    n.summary = QStringLiteral("Demo Vale");
    n.body = QString::fromUtf8(body);
    return n;
}

TEST_F(DesktopServices, NotificationsReachTheServerAndEachReplacesTheOneBefore) {
    fixtures::FakeDesktopService server(bus_, Role::Notifications);
    ASSERT_TRUE(server.running());
    // Both notifications go through one object, because the second must name the first: replaces
    // is 0 for a new notification, then 1.
    platform::DesktopNotifications notifications;
    EXPECT_EQ(Notify(notifications, Sample("下载失败")), std::error_code());
    EXPECT_EQ(Notify(notifications, Sample("文件已下载完毕")), std::error_code());
    EXPECT_EQ(server.Lines("Notify"),
              (Lines{"Notify app=Demo Vale replaces=0 icon=tw-download summary=Demo Vale "
                     "body=下载失败 category=transfer.complete desktop-entry=tw-download image=2x3",
                     "Notify app=Demo Vale replaces=1 icon=tw-download summary=Demo Vale "
                     "body=文件已下载完毕 category=transfer.complete desktop-entry=tw-download "
                     "image=2x3"}));
    // A picture whose bytes do not match its size is left out, not sent wrong.
    platform::Notification odd = Sample("x");
    // Leaves 23 bytes where 2 x 3 pixels need 24. The notification must still succeed, with only
    // its picture missing.
    odd.image.rgba.chop(1);
    EXPECT_EQ(Notify(notifications, odd), std::error_code());
    EXPECT_NE(server.Lines("Notify").back().find("image=none"), std::string::npos);
}

TEST_F(DesktopServices, WithoutAServerOrABusANotificationFailsAtOnceAndNothingWaits) {
    {
        // The bus runs here but nobody on it serves notifications. The refusal must come within a
        // second, not by waiting out a timeout.
        platform::DesktopNotifications notifications;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Notify(notifications, Sample("x")),
                  std::make_error_code(std::errc::connection_refused));
        EXPECT_LT(clock.elapsed(), 1000);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // A new object, made after the address changed to a socket that does not exist, covers the
    // case of no bus.
    platform::DesktopNotifications notifications;
    EXPECT_EQ(Notify(notifications, Sample("x")),
              std::make_error_code(std::errc::connection_refused));
}

TEST_F(DesktopServices, LauncherEntrySendsEachChangeOnceAndTakesTheBarAwayAtTheEnd) {
    fixtures::FakeDesktopService listener(bus_, Role::Notifications);
    ASSERT_TRUE(listener.running());
    const std::string uri = "Update application://tw-download.desktop ";
    {
        // Six calls give four updates: the hidden 0.1 sends nothing, 0.42 is sent once though
        // shown twice, 1.7 is limited to 1.00, then come the hidden 1.00 and the visible 0.50.
        platform::LauncherEntry entry(QStringLiteral("application://tw-download.desktop"));
        entry.Show(0.1, false);  // no bar yet: nothing to take away
        entry.Show(0.42, true);
        entry.Show(0.42, true);
        entry.Show(1.7, true);
        entry.Show(1.0, false);
        entry.Show(0.5, true);
        // Waiting inside the block shows that four updates arrive while the entry lives, so the
        // fifth can only come from its destruction.
        ASSERT_TRUE(RunUntil([&] { return listener.Lines("Update").size() == 4; }, 5s));
    }
    // The last update repeats the progress of 0.50 with visible=false.
    ASSERT_TRUE(RunUntil([&] { return listener.Lines("Update").size() == 5; }, 5s));
    EXPECT_EQ(listener.Lines("Update"),
              (Lines{uri + "progress=0.42 visible=true", uri + "progress=1.00 visible=true",
                     uri + "progress=1.00 visible=false", uri + "progress=0.50 visible=true",
                     uri + "progress=0.50 visible=false"}));
}

TEST_F(DesktopServices, TrayWatchFindsAStatusNotifierHostThatComesLate) {
    // Declared before the watch, whose callback refers to it, so that it is destroyed after the
    // watch.
    bool appeared = false;
    platform::TrayHostWatch watch(false, [&] { appeared = true; });
    // With no host the callback must stay silent, so this wait runs its full 2.5 seconds.
    EXPECT_FALSE(RunUntil([&] { return appeared; }, 2500ms));
    fixtures::FakeDesktopService watcher(bus_, Role::TrayWatcher);
    ASSERT_TRUE(watcher.running());
    // The host may start just after a look, so the limit is a whole look period plus two seconds.
    EXPECT_TRUE(RunUntil([&] { return appeared; }, platform::kTrayHostLookPeriod + 2s));
    EXPECT_TRUE(watch.found());
}

TEST_F(DesktopServices, TrayWatchFindsAnXEmbedTrayThatComesLate) {
    // The display starts without a tray; StartTray adds one later, once the watch has been seen to
    // find nothing.
    fixtures::Desktop desktop(false);
    ASSERT_EQ(desktop.error(), "");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // A counter instead of a flag, so that a second call would show.
    int appeared = 0;
    platform::TrayHostWatch watch(true, [&] { ++appeared; });
    EXPECT_FALSE(RunUntil([&] { return appeared > 0; }, 2500ms));
    ASSERT_EQ(desktop.StartTray(), "");
    EXPECT_TRUE(RunUntil([&] { return appeared > 0; }, platform::kTrayHostLookPeriod + 2s));
    // Once: the watch is done.
    RunUntil([] { return false; }, 2 * platform::kTrayHostLookPeriod);
    EXPECT_EQ(appeared, 1);
}

TEST_F(DesktopServices, TrayWatchSeesAHostThatIsThereAtOnce) {
    fixtures::FakeDesktopService watcher(bus_, Role::TrayWatcher);
    ASSERT_TRUE(watcher.running());
    bool appeared = false;
    platform::TrayHostWatch watch(false, [&] { appeared = true; });
    EXPECT_FALSE(appeared);  // from the event loop, never inside the constructor
    // The limit needs no look period, as the host was there before the watch.
    EXPECT_TRUE(RunUntil([&] { return appeared; }, 2s));
}

}  // namespace
