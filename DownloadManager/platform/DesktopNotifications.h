#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

class QObject;

namespace platform {

class SessionBus;

// How long the notification server may take to answer.
inline constexpr std::chrono::milliseconds kNotifyTimeout{3000};

// A picture shown with a notification: rows of 8-bit RGBA pixels, one row after another.
struct NotificationImage {
    int width = 0;
    int height = 0;
    QByteArray rgba;  // width * height * 4 bytes
};

struct Notification {
    QString appName;
    QString iconName;         // a name of the icon theme, as the installed program's icon is named
    NotificationImage image;  // sent too, so that the picture shows where the theme has no icon
    QString desktopEntry;     // the desktop entry's name without ".desktop"
    QString category;         // "transfer.complete", "transfer.error", ...
    QString summary;
    QString body;
};

// The desktop's notifications (org.freedesktop.Notifications on the session bus). A notification
// is sent without waiting for the server; a new one takes the place of the one shown before, so
// a player who comes back finds the latest news only.
class DesktopNotifications {
  public:
    // Hears, on the thread that sent, how a notification went: no error once the server took it,
    // connection_refused without a bus or a server, timed_out after kNotifyTimeout.
    using Done = std::function<void(std::error_code)>;

    DesktopNotifications();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void Show(const Notification& notification, Done done = {});

  private:
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<QObject> answers_;  // owns what waits for the server; goes first
    uint32_t shownId_ = 0;
};

}  // namespace platform
