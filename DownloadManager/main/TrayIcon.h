#pragma once

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QWidget;

namespace platform {
class TrayHostWatch;
}

namespace app {

// The program's icon in the notification area, made only once a tray host is there to show it:
// Qt settles once per process how it reaches a tray (a status-notifier host or an XEmbed tray),
// so an icon made before the desktop's panel came up would never show. Its tip is the window's
// tip, with a detail (the download's percentage) after it while there is one.
class TrayIcon {
  public:
    using Activated = std::function<void(QSystemTrayIcon::ActivationReason)>;
    // Starts watching for a host; calls `appeared` once one is there (null: none will come).
    using HostWatch =
        std::function<std::unique_ptr<platform::TrayHostWatch>(std::function<void()> appeared)>;

    TrayIcon(QWidget* owner, QIcon icon, QString tip, Activated activated, HostWatch watch);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows the icon now, or as soon as a host comes.
    void Show();
    // Takes the icon away and stops waiting for a host.
    void Hide();
    // The text after the tip; empty for none.
    void SetTipDetail(const QString& detail);

    // The icon once it was made, else null.
    QSystemTrayIcon* icon() const { return icon_; }
    QString toolTip() const;

  private:
    void Make();

    QWidget* const owner_;
    const QIcon picture_;
    const QString tip_;
    const Activated activated_;
    const HostWatch watch_;
    std::unique_ptr<platform::TrayHostWatch> hostWatch_;
    QSystemTrayIcon* icon_ = nullptr;  // owned by owner_
    QString detail_;
    bool wanted_ = false;
};

}  // namespace app
