/*
 * Gives the UI tests one shared QApplication and helpers that swap global state for the length of
 * an object's life. EnsureApplication() must run before a widget is made, and a test environment
 * releases the application after the last test. MessageBoxAnswers and SkinImages each save the
 * previous setting when built and put it back when destroyed, so nested objects must end in
 * reverse order.
 */
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace uitest {

namespace {

std::unique_ptr<QApplication>& Application() {
    static std::unique_ptr<QApplication> application;
    return application;
}

// Ends the application when the tests are done, before static destruction (and before a test
// display goes away).
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { ReleaseApplication(); }
};

// The initializer registers the environment before main() runs; googletest then owns and deletes
// it.
[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

void EnsureApplication() {
    std::unique_ptr<QApplication>& application = Application();
    if (application) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication keeps references to these, so they must outlive it.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
}

void ReleaseApplication() {
    Application().reset();
}

MessageBoxAnswers::MessageBoxAnswers(int answer) {
    // The handler captures this, so the object must stay where it is; copying is deleted.
    previous_ = skin::SetMessageBoxHandler([this, answer](const skin::MessageBoxRequest& request) {
        asked_.push_back(request);
        return answer;
    });
}

MessageBoxAnswers::~MessageBoxAnswers() {
    skin::SetMessageBoxHandler(std::move(previous_));
}

SkinImages::SkinImages() : previous_(QDir::searchPaths(QStringLiteral("skin"))) {
    // Folders are searched in order, so a test's image hides a built-in one of the same name.
    QDir::setSearchPaths(QStringLiteral("skin"), {QString::fromStdString(folder_.path().string()),
                                                  QStringLiteral(":/skin")});
}

SkinImages::~SkinImages() {
    QDir::setSearchPaths(QStringLiteral("skin"), previous_);
}

void SkinImages::Put(int id, const QImage& image) {
    image.save(QString::fromStdString((folder_ / (std::to_string(id) + ".png")).string()), "PNG");
}

QImage Filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage Rendered(QWidget* widget) {
    QWidget* window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The second pass handles events that the first ones caused.
    QCoreApplication::processEvents();
}

}  // namespace uitest
