// The whole run in the real window: the demo product's program from the build folder, on a
// desktop of the test's own (Xvfb, trayer), against nginx as the product server and seeding
// peers in a private network namespace. The test clicks as a player would, then checks the
// files, the usage reports, the log and what the screen showed, and saves two screenshots.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>

#include "DemoProgram.h"
#include "MainWindowPlaces.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace places;
using Window = fixtures::Desktop::Window;

QByteArray Sha256(const fs::path& file) {
    return QCryptographicHash::hash(QByteArray::fromStdString(fixtures::ReadFile(file)),
                                    QCryptographicHash::Sha256);
}

void SaveScreenshot(const QImage& image, const std::string& name) {
    const QString folder = QStringLiteral(TW_BINARY_DIR "/e2e-screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + "/" + QString::fromStdString(name) + ".png", "PNG"));
}

class EndToEnd : public DemoProgramTest {
  protected:
    QImage WindowShot(Window window) const { return places::WindowShot(*desktop_, window); }
};

TEST_F(EndToEnd, DownloadsThePackageInTheRealWindow) {
    fixtures::PackageServer::Options options;
    options.files = {{"data1.pak", 6u << 20}, {"setup.exe", 2u << 20}};
    // Slow enough for the bar to be seen half way.
    options.seederUploadLimit = 384 << 10;
    options.nginxExtra = "limit_rate 384k;";
    Serve(options);
    // As built: the program runs from the build folder without being installed.
    program_ = WINDOW_DEMO;
    auto run = Start();
    const std::optional<Window> window = MainWindow(*run);
    ASSERT_TRUE(window) << Output();

    // The start button lights up once the session information is in.
    ASSERT_FALSE(SkinImage(std::getenv("TW_SOURCE_DIR"), 165).isNull());
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] { return StartEnabled(WindowShot(*window), std::getenv("TW_SOURCE_DIR")); }, 30s))
        << "the start button was not enabled";
    ASSERT_TRUE(ClickAt(*window, kStartButton.center()));
    const std::optional<Window> confirmation =
        desktop_->WaitForWindow(run->pid(), "^文件保存目录确定$", 10s);
    ASSERT_TRUE(confirmation) << "no save-folder confirmation";
    ASSERT_TRUE(ClickAt(*confirmation, ConfirmButtonCentre()));

    // Half way: the main window as the player sees it.
    QImage midway;
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            const QImage shot = WindowShot(*window);
            const double done = Filled(shot);
            if (done > 0.25 && done < 0.85) {
                midway = shot;
            }
            return !midway.isNull();
        },
        60s))
        << "the bar was never seen half way";
    SaveScreenshot(midway, "main-window");

    const std::optional<Window> result = desktop_->WaitForWindow(run->pid(), "^下载结果显示$", 90s);
    ASSERT_TRUE(result) << "no result dialog; " << Output();
    std::this_thread::sleep_for(300ms);
    SaveScreenshot(WindowShot(*result), "result");
    const QImage finished = WindowShot(*window);
    EXPECT_GT(Filled(finished), 0.97);

    const fs::path home = scratch_ / "home";
    for (const char* name : {"data1.pak", "setup.exe"}) {
        EXPECT_EQ(Sha256(home / name), Sha256(server_->payload(name))) << name;
    }

    // The result dialog closed with Esc; then "退出" from the menu button's menu.
    ASSERT_TRUE(ClickAt(*result, {20, 20}));
    desktop_->Press("Escape");
    ASSERT_TRUE(fixtures::WaitUntil([&] { return !desktop_->Viewable(*result); }, 5s));
    ASSERT_TRUE(ClickAt(*window, kMenuButton));
    const std::optional<QRect> menu = OpenedMenu(*desktop_, run->pid(), *window, 5s);
    ASSERT_TRUE(menu) << "the menu did not open";
    // "退出" is the menu's last item.
    ASSERT_TRUE(desktop_->Click({menu->center().x(), menu->bottom() - 10}));
    EXPECT_EQ(run->Wait(30s), 0) << "the program did not end by its exit; " << Output();

    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 8, 3, 0, 3, 4}));
    const std::string log = Logged();
    EXPECT_NE(log.find("*********** RiRevadodora.exe run **********"), std::string::npos) << log;
}

}  // namespace
