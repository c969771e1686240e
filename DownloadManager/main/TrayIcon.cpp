/*
 * Creates the tray icon only once a tray host is there: Show() starts a watch whose callback runs
 * Make(), and after that Show() and Hide() just switch the icon. A tip detail set earlier is kept
 * and used by Make().
 */
#include "main/TrayIcon.h"

#include <QWidget>

#include "platform/TrayHostWatch.h"

namespace app {
namespace {

// The tip of the tray icon holds 127 characters.
constexpr qsizetype kTipLength = 127;

}  // namespace

TrayIcon::TrayIcon(QWidget* owner, QIcon icon, QString tip, Activated activated, HostWatch watch)
    : owner_(owner),
      picture_(std::move(icon)),
      tip_(std::move(tip)),
      activated_(std::move(activated)),
      watch_(std::move(watch)) {}

TrayIcon::~TrayIcon() = default;

void TrayIcon::Show() {
    wanted_ = true;
    if (icon_ != nullptr) {
        icon_->show();
    } else if (!hostWatch_) {
        hostWatch_ = watch_([this] { Make(); });
    }
}

void TrayIcon::Hide() {
    wanted_ = false;
    // Without the watch, a host that appears later makes no icon until Show() is called again.
    hostWatch_.reset();
    if (icon_ != nullptr) {
        icon_->hide();
    }
}

void TrayIcon::Make() {
    if (icon_ != nullptr || !wanted_) {
        return;
    }
    icon_ = new QSystemTrayIcon(picture_, owner_);
    icon_->setToolTip(toolTip());
    QObject::connect(icon_, &QSystemTrayIcon::activated, owner_, activated_);
    icon_->show();
}

void TrayIcon::SetTipDetail(const QString& detail) {
    if (detail == detail_) {
        return;
    }
    detail_ = detail;
    if (icon_ != nullptr) {
        icon_->setToolTip(toolTip());
    }
}

QString TrayIcon::toolTip() const {
    // The cut falls at the end: a 120-character tip, a space and a 10-character detail make 131,
    // so the detail loses its last 4.
    return (detail_.isEmpty() ? tip_ : tip_ + QLatin1Char(' ') + detail_).left(kTipLength);
}

}  // namespace app
