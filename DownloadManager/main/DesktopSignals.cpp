/*
 * Turns download events into desktop notifications and a progress bar on the launcher entry. The
 * icon is converted to raw pixels once, at construction, and each notification reuses that picture
 * together with the title. The two bar setters each store their own half of the state and then
 * send both halves, so they may be called in either order.
 */
#include "main/DesktopSignals.h"

#include <glog/logging.h>

#include <QImage>

#include <algorithm>
#include <cstring>

namespace app {
namespace {

// The picture sent with a notification: big enough for any server, small on the bus.
constexpr int kNotificationImageSize = 64;

platform::NotificationImage ImageOf(const QIcon& icon) {
    const QImage image = icon.pixmap(kNotificationImageSize, kNotificationImageSize)
                             .toImage()
                             .convertToFormat(QImage::Format_RGBA8888);
    platform::NotificationImage picture;
    // An icon that yields no pixmap gives a null image; the picture then goes back without pixels.
    if (image.isNull()) {
        return picture;
    }
    picture.width = image.width();
    picture.height = image.height();
    const qsizetype row = qsizetype{image.width()} * 4;
    picture.rgba.resize(row * image.height());
    // Rows are copied one by one into a buffer without gaps: at a width of 64 a row takes 256
    // bytes, so row 2 starts at byte 512.
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(picture.rgba.data() + row * y, image.constScanLine(y), row);
    }
    return picture;
}

}  // namespace

DesktopSignals::DesktopSignals(QString title, const QIcon& icon)
    : title_(std::move(title)),
      image_(ImageOf(icon)),
      launcher_(QStringLiteral("application://%1.desktop").arg(QLatin1String(kDesktopEntry))) {}

void DesktopSignals::PackageComplete() {
    Notify(QStringLiteral("transfer.complete"),
           QString::fromUtf8("文件已下载完毕,请进行游戏安装..."));
}

void DesktopSignals::FileFailed() {
    Notify(QStringLiteral("transfer.error"), QString::fromUtf8("下载失败"));
}

void DesktopSignals::Notify(const QString& category, const QString& body) {
    platform::Notification notification;
    notification.appName = title_;
    notification.iconName = QLatin1String(kDesktopEntry);
    notification.image = image_;
    notification.desktopEntry = QLatin1String(kDesktopEntry);
    notification.category = category;
    notification.summary = title_;
    notification.body = body;
    notifications_.Show(notification, [this](std::error_code error) {
        // The flag stays set, so later failures are silent, even with a different error.
        if (error && !missingLogged_) {
            missingLogged_ = true;
            LOG(ERROR) << "No desktop notifications: " << error.message();
        }
    });
}

void DesktopSignals::ShowProgressBar(bool shown) {
    barShown_ = shown;
    UpdateLauncher();
}

void DesktopSignals::ShowProgress(int position) {
    position_ = std::clamp(position, 0, 100);
    UpdateLauncher();
}

void DesktopSignals::UpdateLauncher() {
    // The divisor is a double: position 45 gives 0.45, where integer division would give 0.
    launcher_.Show(position_ / 100.0, barShown_);
}

}  // namespace app
