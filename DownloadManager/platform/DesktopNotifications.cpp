/*
 * Sends notifications to the desktop's server as asynchronous Notify calls. Show packs the texts
 * and hints into a message and leaves a watcher behind, owned by answers_, that hears the reply.
 * The reply's id goes into shownId_, which the next Show sends along so that the server replaces
 * the earlier notification. The picture travels as an ImageData structure, whose type the
 * constructor registers with Qt before a call can carry it.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>

#include "platform/SessionBus.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's own default for how long a notification stays.
constexpr int32_t kServerDecides = -1;

// The notification protocol's "image-data" hint: (iiibiiay).
struct ImageData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    bool hasAlpha = true;
    int32_t bitsPerSample = 8;
    int32_t channels = 4;
    QByteArray data;
};

}  // namespace
}  // namespace platform

// The macro must stand at global scope, which is why the namespaces close before it and open again
// after it.
Q_DECLARE_METATYPE(platform::ImageData)

namespace platform {
namespace {

// The order and types of the fields make up the signature (iiibiiay), so a field moved here
// changes what the server reads.
QDBusArgument& operator<<(QDBusArgument& argument, const ImageData& image) {
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha
             << image.bitsPerSample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

// Only sending is needed here, but qDBusRegisterMetaType wants both directions.
const QDBusArgument& operator>>(const QDBusArgument& argument, ImageData& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

void RegisterImageType() {
    static const bool registered = [] {
        qDBusRegisterMetaType<ImageData>();
        return true;
    }();
    (void)registered;
}

QVariantMap HintsOf(const Notification& notification) {
    QVariantMap hints;
    if (!notification.desktopEntry.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), notification.desktopEntry);
    }
    if (!notification.category.isEmpty()) {
        hints.insert(QStringLiteral("category"), notification.category);
    }
    const NotificationImage& image = notification.image;
    // Widened before multiplying, so that a large picture does not overflow int. A 64 by 64
    // picture needs 16384 bytes; with any other size the hint is left out and the notification
    // goes without its picture.
    const qsizetype expected = qsizetype{image.width} * image.height * 4;
    if (image.width > 0 && image.height > 0 && image.rgba.size() == expected) {
        ImageData data;
        data.width = image.width;
        data.height = image.height;
        // Bytes from one row to the next, without padding: 192 for a width of 48.
        data.rowStride = image.width * 4;
        data.data = image.rgba;
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(data));
    }
    return hints;
}

}  // namespace

DesktopNotifications::DesktopNotifications()
    : bus_(std::make_unique<SessionBus>()), answers_(std::make_unique<QObject>()) {
    RegisterImageType();
}

DesktopNotifications::~DesktopNotifications() {
    // Deletes the waiting watchers while the members their callback uses still exist; a Done still
    // waiting is then not called.
    answers_.reset();
}

void DesktopNotifications::Show(const Notification& notification, Done done) {
    if (!bus_->connected()) {
        // Here `done` runs before Show returns, not later from the event loop.
        if (done) {
            done(std::make_error_code(std::errc::connection_refused));
        }
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // An id of 0, as before the first answer, tells the server to replace nothing.
    call.setArguments({notification.appName, shownId_, notification.iconName, notification.summary,
                       notification.body, QStringList(), HintsOf(notification), kServerDecides});
    auto* answer = new QDBusPendingCallWatcher(
        bus_->connection().asyncCall(call, static_cast<int>(kNotifyTimeout.count())),
        answers_.get());
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answers_.get(),
                     [this, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<uint32_t> reply = *finished;
                         // The watcher is still emitting its signal, so it may be deleted only
                         // once control is back in the event loop.
                         finished->deleteLater();
                         if (!reply.isError()) {
                             shownId_ = reply.value();
                         }
                         if (done) {
                             done(reply.isError() ? ErrorOfCall(reply.error()) : std::error_code());
                         }
                     });
}

}  // namespace platform
