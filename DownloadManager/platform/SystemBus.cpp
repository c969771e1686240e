#include "platform/SystemBus.h"

#include <cstdlib>

namespace platform {
namespace {

// Read at each connection: the bus library would keep the first address it saw for the process.
QString SystemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0'
               ? QString::fromLocal8Bit(address)
               : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
}

}  // namespace

SystemBus::SystemBus() : BusConnection(SystemBusAddress()) {}

}  // namespace platform
