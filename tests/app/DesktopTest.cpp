// The program's window and the desktop's panel when the panel comes up after the program (an
// autostart): on a desktop of the test's own without a tray host, the window is never hidden
// into a tray that is not there; once a tray host comes (trayer's XEmbed tray, or a
// status-notifier watcher on a private session bus) the icon is made in it and the window goes
// into the tray and comes back as usual.
#include <gtest/gtest.h>

#include "DemoProgram.h"
#include "DesktopServices.h"

namespace {

using namespace std::chrono_literals;
using Window = fixtures::Desktop::Window;

const QPoint kCloseButton(510, 24);  // 1014
// How long the panel takes to come after the window.
constexpr auto kPanelDelay = 3s;

class LateTrayTest : public DemoProgramTest {
  protected:
    void SetUp() override {
        DemoProgramTest::SetUp();
        desktop_.reset();
        desktop_ = std::make_unique<fixtures::Desktop>(false);
        ASSERT_EQ(desktop_->error(), "");
    }

    // The close box leaves the window where it is while no tray host is there.
    void CloseBoxKeepsTheWindow(Window window) {
        ASSERT_TRUE(ClickAt(window, kCloseButton));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(desktop_->Viewable(window));
    }

    void CloseBoxHidesTheWindow(Window window) {
        ASSERT_TRUE(ClickAt(window, kCloseButton));
        EXPECT_TRUE(fixtures::WaitUntil([&] { return !desktop_->Viewable(window); }, 5s))
            << "the window did not go into the tray";
    }
};

TEST_F(LateTrayTest, XEmbedTrayThatComesLaterGetsTheIcon) {
    auto run = Start();
    const std::optional<Window> window = MainWindow(*run);
    ASSERT_TRUE(window) << Output();
    ASSERT_NO_FATAL_FAILURE(CloseBoxKeepsTheWindow(*window));
    std::this_thread::sleep_for(kPanelDelay);
    EXPECT_FALSE(desktop_->TrayIconOf(run->pid()));
    ASSERT_EQ(desktop_->StartTray(), "");
    std::optional<Window> icon;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] { return (icon = desktop_->TrayIconOf(run->pid())).has_value(); }, 10s))
        << "no icon in the tray that came";
    ASSERT_NO_FATAL_FAILURE(CloseBoxHidesTheWindow(*window));
    const QRect place = desktop_->Geometry(*icon).value_or(QRect());
    ASSERT_TRUE(desktop_->Click(place.center(), 2));
    EXPECT_TRUE(fixtures::WaitUntil([&] { return desktop_->Viewable(*window); }, 5s))
        << "the icon did not bring the window back";
}

TEST_F(LateTrayTest, StatusNotifierHostThatComesLaterGetsTheIcon) {
    fixtures::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    auto run = Start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    const std::optional<Window> window = MainWindow(*run);
    ASSERT_TRUE(window) << Output();
    ASSERT_NO_FATAL_FAILURE(CloseBoxKeepsTheWindow(*window));
    std::this_thread::sleep_for(kPanelDelay);
    fixtures::FakeDesktopService panel(bus, fixtures::FakeDesktopService::Role::TrayWatcher);
    ASSERT_TRUE(panel.running());
    EXPECT_TRUE(fixtures::WaitUntil(
        [&] { return !panel.Lines("RegisterStatusNotifierItem").empty(); }, 10s))
        << "the icon did not register with the panel; " << Output();
    ASSERT_NO_FATAL_FAILURE(CloseBoxHidesTheWindow(*window));
    // A second start brings it back, as from any tray.
    auto second = Start();
    EXPECT_EQ(second->Wait(15s), 0) << Output();
    EXPECT_TRUE(fixtures::WaitUntil([&] { return desktop_->Viewable(*window); }, 5s));
}

}  // namespace
