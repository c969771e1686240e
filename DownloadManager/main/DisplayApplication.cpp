/*
 * Builds the QApplication while a temporary message handler turns a fatal Qt message into a
 * readable line and an exit status. Other messages pass through to the earlier handler, which is
 * put back once construction is over.
 */
#include "main/DisplayApplication.h"

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

// Qt takes a plain function pointer as handler, which cannot carry state, so the earlier handler
// is kept here.
QtMessageHandler previousHandler = nullptr;

// While the application is made: the platform plugin's fatal message means there is no display.
void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        previousHandler(type, context, message);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr,
                 "The downloader needs a desktop to show its window on, and none could be "
                 "reached (DISPLAY=%s, QT_QPA_PLATFORM=%s).\n",
                 display.isEmpty() ? "(not set)" : display.constData(),
                 qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                     ? "(not set)"
                     : qgetenv("QT_QPA_PLATFORM").constData());
    // Flushed by hand because _Exit skips the normal shutdown, destructors and exit handlers
    // included.
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

}  // namespace

std::unique_ptr<QApplication> OpenDisplayApplication(int& argc, char** argv) {
    previousHandler = qInstallMessageHandler(&OnStartMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    return application;
}

}  // namespace app
