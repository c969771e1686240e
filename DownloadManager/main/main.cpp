// tw-download: the downloader of the built product, in its skinned window.
#include <glog/logging.h>

#include <optional>

#include "config/ProductConfig.h"
#include "main/DisplayApplication.h"
#include "main/QtTranslation.h"
#include "main/RaiseChannel.h"
#include "main/RunningCopy.h"
#include "main/SERADownloadDlg.h"
#include "net/PartialFiles.h"
#include "net/SelfUpdate.h"
#include "platform/SingleInstanceLock.h"
#include "platform/TextCodec.h"
#include "platform/UserPaths.h"
#include "session/SignalEnd.h"
#include "session/StartUp.h"
#include "skin/Fonts.h"

namespace {

session::SessionOptions ProgramSessionOptions() {
    session::SessionOptions options;
    options.versionCheck = update_check_thread;
    options.selfUpdate = self_update_thread;
    // From the update's own thread: a dialog may hold the window's.
    options.handOver = session::EndForHandover;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto application = app::OpenDisplayApplication(argc, argv);
    // The window hides into the tray and dialogs come and go: only the window's run ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto qtTexts = app::InstallQtTranslation();
    // The words after the program's name: the program's own path may hold a ';' too.
    const session::StartUp startUp = session::BeginStartUp(
        ProductConfigurationResource(), session::CommandLineOf(QApplication::arguments().mid(1)));

    std::optional<platform::SingleInstanceLock> lock;
    if (startUp.start.mode != session::StartMode::SelfUpdate) {
        lock.emplace(wide_to_ansi(startUp.product.singleApplicationMutex));
        if (lock->outcome() == platform::SingleInstanceLock::Outcome::HeldElsewhere) {
            app::RaiseRunningCopy(startUp.product, lock->path());
            return 0;
        }
    }
    RemoveStalePartialFiles();
    if (startUp.start.mode != session::StartMode::SelfUpdate) {
        RemoveStaleUpdateFiles(platform::ProgramPath());
    }
    skin::InstallFontSubstitutions();
    {
        CDemo_TwDownloadDlg window(startUp, ProgramSessionOptions());
        // Logout and shutdown end the program as 退出 does.
        const session::SignalEnd signalEnd([&window](int) { window.EndBySignal(); });
        std::optional<app::RaiseServer> raise;
        if (lock && lock->outcome() == platform::SingleInstanceLock::Outcome::Acquired) {
            raise.emplace(
                app::RaiseSocketPath(lock->path()), [&window] { return window.WindowToken(); },
                [&window] { window.ShowFromTray(); });
            if (!raise->listening()) {
                LOG(ERROR) << "No other copy can reach this one: "
                           << raise->errorString().toStdString();
            }
        }
        window.DoModal();
    }
    session::EndOfRun();
    return 0;
}
