/*
 * Broadcasts a progress bar state for one application as a session bus signal. Show() normalises
 * the state and compares it with the last one sent, Send() emits it, and the destructor hides a
 * bar that is still visible.
 */
#include "platform/LauncherEntry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

#include "platform/SessionBus.h"

namespace platform {
namespace {

const QString kPath = QStringLiteral("/com/canonical/unity/launcherentry/tw_download");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

}  // namespace

LauncherEntry::LauncherEntry(QString appUri)
    : appUri_(std::move(appUri)), bus_(std::make_unique<SessionBus>()) {}

LauncherEntry::~LauncherEntry() {
    if (sent_ && sent_->visible) {
        Send({sent_->progress, false});
    }
}

void LauncherEntry::Show(double progress, bool visible) {
    // Clamped before the comparison, so 1.2 followed by 1.5 is 1.0 both times and sends nothing
    // new.
    const State state{std::clamp(progress, 0.0, 1.0), visible};
    // An entry has no bar until it is given one.
    if (sent_ != state && (sent_ || visible)) {
        Send(state);
    }
}

void LauncherEntry::Send(const State& state) {
    // A signal: nobody answers it, so nothing waits.
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    update.setArguments(
        {appUri_, QVariantMap{{QStringLiteral("progress"), state.progress},
                              {QStringLiteral("progress-visible"), state.visible}}});
    if (bus_->connected() && bus_->connection().send(update)) {
        // Remembered only once the bus took the message; after a failure the next Show() with the
        // same state tries again.
        sent_ = state;
    }
}

}  // namespace platform
