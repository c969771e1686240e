#include "dialogs/InstallerLauncher.h"

#include <glog/logging.h>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <filesystem>
#include <utility>

#include "platform/OwnFile.h"

namespace dialogs {
namespace {

InstallerLauncher& Launcher() {
    static InstallerLauncher launcher;
    return launcher;
}

}  // namespace

bool LaunchInstaller(const QString& file, const QString& workingFolder) {
    const QFileInfo info(file);
    // The save folder may be shared: a file another user put there, or may change, could be
    // anything, and the player's rights must not run it.
    const std::filesystem::path path(info.absoluteFilePath().toStdU16String());
    if (const auto error = platform::CheckOwnFile(path.parent_path(), path.filename())) {
        LOG(ERROR) << "Installer " << path.string()
                   << " is not the player's own file, not started: " << error.message();
        return false;
    }
    if (info.isFile() && info.isExecutable() &&
        QProcess::startDetached(info.absoluteFilePath(), {}, workingFolder)) {
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

InstallerLauncher SetInstallerLauncher(InstallerLauncher launcher) {
    return std::exchange(Launcher(), std::move(launcher));
}

bool StartInstaller(const QString& file, const QString& workingFolder) {
    if (const InstallerLauncher& launcher = Launcher()) {
        return launcher(file, workingFolder);
    }
    return LaunchInstaller(file, workingFolder);
}

}  // namespace dialogs
