#include "PowerOff.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <cstdlib>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kConnectionName = QStringLiteral("tw-power-off");

QString SystemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0'
               ? QString::fromLocal8Bit(address)
               : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
}

QDBusMessage Call(QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, static_cast<int>(kPowerOffCallTimeout.count()));
}

std::error_code AskToPowerOff(QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return std::make_error_code(std::errc::connection_refused);
    }
    const QDBusMessage answer = Call(bus, QStringLiteral("CanPowerOff"), {});
    if (answer.type() != QDBusMessage::ReplyMessage) {
        return std::make_error_code(std::errc::connection_refused);
    }
    // "challenge" would ask the user for a password: the privilege is not ours.
    if (answer.arguments().value(0).toString() != QLatin1String("yes")) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    const QDBusMessage done = Call(bus, QStringLiteral("PowerOff"), {QVariant(false)});
    if (done.type() != QDBusMessage::ReplyMessage) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    return {};
}

}  // namespace

std::error_code PowerOffMachine() {
    std::error_code result;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(SystemBusAddress(), kConnectionName);
        result = AskToPowerOff(bus);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
    return result;
}

}  // namespace platform
