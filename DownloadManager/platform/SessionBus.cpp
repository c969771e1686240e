#include "platform/SessionBus.h"

#include <QDBusError>

#include <cstdlib>

namespace platform {
namespace {

// Read at each connection: the bus library would keep the first address it saw for the process.
QString SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && address[0] != '\0') {
        return QString::fromLocal8Bit(address);
    }
    // The user's bus at its standard place, where the session manager did not name one.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/') {
        return QStringLiteral("unix:path=") + QString::fromLocal8Bit(runtime) +
               QStringLiteral("/bus");
    }
    return {};
}

}  // namespace

SessionBus::SessionBus() : BusConnection(SessionBusAddress()) {}

std::error_code ErrorOfCall(const QDBusError& error) {
    switch (error.type()) {
        case QDBusError::NoError:
            return {};
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return std::make_error_code(std::errc::timed_out);
        case QDBusError::ServiceUnknown:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
            return std::make_error_code(std::errc::connection_refused);
        default:
            return std::make_error_code(std::errc::protocol_error);
    }
}

}  // namespace platform
