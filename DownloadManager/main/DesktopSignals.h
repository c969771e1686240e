#pragma once

#include <QIcon>
#include <QString>

#include "platform/DesktopNotifications.h"
#include "platform/LauncherEntry.h"

namespace app {

// What the desktop shows of the download outside the window, with the product's title and icon:
// a notification when the package is complete and when a file failed, and a progress bar over
// the program's entry in the task bar or dock (the desktop entry tw-download.desktop). Nothing
// here waits for the desktop; a desktop without these services is logged once and left alone.
class DesktopSignals {
  public:
    static constexpr const char* kDesktopEntry = "tw-download";

    DesktopSignals(QString title, const QIcon& icon);

    void PackageComplete();
    void FileFailed();

    // The task bar's bar: shown or not, at the window's bar's position (0 to 100).
    void ShowProgressBar(bool shown);
    void ShowProgress(int position);

  private:
    void Notify(const QString& category, const QString& body);
    void UpdateLauncher();

    const QString title_;
    const platform::NotificationImage image_;
    platform::DesktopNotifications notifications_;
    platform::LauncherEntry launcher_;
    int position_ = 0;
    bool barShown_ = false;
    bool missingLogged_ = false;
};

}  // namespace app
