/*
 * Looks for a tray host on a repeating timer until one is found, then stops the timer and calls
 * back. Each look first asks the X server who owns the tray selection and waits for the reply;
 * only when nobody does is a property question sent over the session bus, answered later through
 * the event loop. Both ways end in Found(), and found_ keeps the second from reporting again.
 */
#include "platform/TrayHostWatch.h"

#include <xcb/xcb.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "platform/SessionBus.h"

namespace platform {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr std::chrono::milliseconds kQuestionTimeout{1000};

}  // namespace

// The XEmbed tray's selection on a connection of our own to the X display.
class XEmbedTraySelection {
  public:
    XEmbedTraySelection() {
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
        // xcb_connect gives a connection object even when it fails, so the error has to be asked
        // for, and the destructor disconnects in either case.
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        // The selection is one per screen: with DISPLAY ":0.1" the default screen is 1 and the
        // name is "_NET_SYSTEM_TRAY_S1".
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr);
        if (atom != nullptr) {
            selection_ = atom->atom;
            std::free(atom);
        }
    }
    ~XEmbedTraySelection() { xcb_disconnect(connection_); }
    XEmbedTraySelection(const XEmbedTraySelection&) = delete;
    XEmbedTraySelection& operator=(const XEmbedTraySelection&) = delete;

    bool usable() const {
        return xcb_connection_has_error(connection_) == 0 && selection_ != XCB_ATOM_NONE;
    }

    // A tray owns the selection.
    bool owned() const {
        if (!usable()) {
            return false;
        }
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        // No reply, as after a lost connection, counts as no owner; free() accepts the null.
        const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
};

TrayHostWatch::TrayHostWatch(bool xembed, std::function<void()> appeared)
    : appeared_(std::move(appeared)),
      bus_(std::make_unique<SessionBus>()),
      loop_(std::make_unique<QObject>()) {
    if (xembed && std::getenv("DISPLAY") != nullptr) {
        xembed_ = std::make_unique<XEmbedTraySelection>();
    }
    const bool canAppear = bus_->connected() || (xembed_ && xembed_->usable());
    if (!canAppear) {
        return;  // nothing could ever bring a host
    }
    auto* timer = new QTimer(loop_.get());
    timer->setInterval(kTrayHostLookPeriod);
    QObject::connect(timer, &QTimer::timeout, loop_.get(), [this] { Look(); });
    timer->start();
    // Without this shot, a host that is already there would be noticed only after a full period.
    QTimer::singleShot(0, loop_.get(), [this] { Look(); });
}

TrayHostWatch::~TrayHostWatch() {
    // Deletes the timer and any unanswered question with their parent, so that no lambda holding
    // `this` can run once the watch is going.
    loop_.reset();
}

void TrayHostWatch::Look() {
    if (found_) {
        return;
    }
    if (xembed_ && xembed_->owned()) {
        Found();
        return;
    }
    // One question at a time: while an answer is outstanding, later looks send nothing, so a slow
    // bus does not gather a queue of them.
    if (bus_->connected() && !asking_) {
        AskStatusNotifierWatcher();
    }
}

void TrayHostWatch::AskStatusNotifierWatcher() {
    // The service alone is not enough: a panel shows icons once a host registered with it.
    QDBusMessage question = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    question.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    asking_ = true;
    auto* answer = new QDBusPendingCallWatcher(
        bus_->connection().asyncCall(question, static_cast<int>(kQuestionTimeout.count())),
        loop_.get());
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, loop_.get(),
                     [this](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         finished->deleteLater();
                         asking_ = false;
                         // A look may have found the X tray while the question was out, hence the
                         // second test of found_. An error, such as no watcher service on the bus,
                         // changes nothing: the next look asks again.
                         if (!found_ && !reply.isError() && reply.value().variant().toBool()) {
                             Found();
                         }
                     });
}

void TrayHostWatch::Found() {
    // Set before the callback, as is the stop of the timer, so that an event loop run inside the
    // callback cannot report a host twice.
    found_ = true;
    for (QTimer* timer : loop_->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        timer->stop();
    }
    appeared_();
}

}  // namespace platform
