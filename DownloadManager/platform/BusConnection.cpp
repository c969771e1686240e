/*
 * Opens a D-Bus connection under a numbered name of its own, so that Qt does not share it, and
 * closes it by that name.
 */
#include "platform/BusConnection.h"

#include <atomic>

namespace platform {
namespace {

QString NextConnectionName() {
    static std::atomic<int> count{0};
    return QStringLiteral("tw-bus-%1").arg(++count);
}

}  // namespace

BusConnection::BusConnection(const QString& address)
    : name_(NextConnectionName()), connection_(QDBusConnection::connectToBus(address, name_)) {}

BusConnection::~BusConnection() {
    // Qt keeps a connection open while an object refers to it, so ours lets go first.
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name_);
}

}  // namespace platform
