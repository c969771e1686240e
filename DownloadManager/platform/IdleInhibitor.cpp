/*
 * Holds a login manager lock for as long as its descriptor stays open. Hold() records the wish
 * and, when no lock is held or pending, sends an asynchronous call; Answered() later keeps the
 * descriptor only if the wish still stands. The wanted and asking flags, changed from both sides,
 * keep quick toggling from sending a second request.
 */
#include "platform/IdleInhibitor.h"

#include <glog/logging.h>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "platform/LoginManager.h"
#include "platform/SystemBus.h"

namespace platform {
namespace {

constexpr int kCallTimeoutMs = 3000;

void LogFirstFailure(const QString& error) {
    static bool logged = false;
    if (!logged) {
        logged = true;
        LOG(ERROR) << "No login manager holds off idle sleep while downloading: "
                   << error.toStdString();
    }
}

}  // namespace

struct IdleInhibitor::Lock {
    Lock(QString whoText, QString whyText) : who(std::move(whoText)), why(std::move(whyText)) {}

    void Ask() {
        // A lost connection is replaced here, so a later Hold(true) can succeed after the bus has
        // come back.
        if (!bus || !bus->connected()) {
            bus = std::make_unique<SystemBus>();
        }
        if (!bus->connected()) {
            LogFirstFailure(bus->connection().lastError().message());
            return;
        }
        // Set before the call goes out: Hold(true), Hold(false), Hold(true) ahead of the answer
        // makes one request, and its lock is kept because wanted is true again.
        asking = true;
        const QDBusPendingCall call = bus->connection().asyncCall(
            LoginManagerCall(QStringLiteral("Inhibit"),
                             {QStringLiteral("idle"), who, why, QStringLiteral("block")}),
            kCallTimeoutMs);
        // The answers object is both the watcher's parent and the connection's context, so once it
        // is destroyed no callback can reach this Lock.
        auto* watcher = new QDBusPendingCallWatcher(call, &answers);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &answers,
                         [this](QDBusPendingCallWatcher* answer) {
                             answer->deleteLater();
                             Answered(QDBusPendingReply<QDBusUnixFileDescriptor>(*answer));
                         });
    }

    void Answered(const QDBusPendingReply<QDBusUnixFileDescriptor>& reply) {
        // Cleared on failure too; otherwise no later Hold(true) would ask again.
        asking = false;
        if (reply.isError() || !reply.value().isValid()) {
            LogFirstFailure(reply.isError() ? reply.error().message()
                                            : QStringLiteral("the answer holds no lock"));
            return;
        }
        // Let go at once when it is no longer wanted.
        if (wanted) {
            descriptor = reply.value();
        }
    }

    const QString who;
    const QString why;
    std::unique_ptr<SystemBus> bus;
    QDBusUnixFileDescriptor descriptor;
    bool wanted = false;
    bool asking = false;
    QObject answers;  // last: pending answers go first
};

IdleInhibitor::IdleInhibitor(QString who, QString why)
    : lock_(std::make_unique<Lock>(std::move(who), std::move(why))) {}

IdleInhibitor::~IdleInhibitor() = default;

void IdleInhibitor::Hold(bool hold) {
    // Recorded first, since an answer still under way is judged by this value and not by the one
    // at the time of asking.
    lock_->wanted = hold;
    if (!hold) {
        lock_->descriptor = QDBusUnixFileDescriptor();  // closing it lets the lock go
    } else if (!held() && !lock_->asking) {
        lock_->Ask();
    }
}

bool IdleInhibitor::held() const {
    return lock_->descriptor.isValid();
}

}  // namespace platform
