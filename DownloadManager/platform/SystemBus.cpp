#include "platform/SystemBus.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

QString NextConnectionName() {
    static std::atomic<int> count{0};
    return QStringLiteral("tw-system-%1").arg(++count);
}

// Read at each connection: the bus library would keep the first address it saw for the process.
QString SystemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0'
               ? QString::fromLocal8Bit(address)
               : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
}

}  // namespace

SystemBus::SystemBus()
    : name_(NextConnectionName()),
      connection_(QDBusConnection::connectToBus(SystemBusAddress(), name_)) {}

SystemBus::~SystemBus() {
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name_);
}

}  // namespace platform
