#include "dialogs/InstallerLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <utility>

namespace dialogs {
namespace {

InstallerLauncher& Launcher() {
    static InstallerLauncher launcher;
    return launcher;
}

}  // namespace

bool LaunchInstaller(const QString& file, const QString& workingFolder) {
    const QFileInfo info(file);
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
