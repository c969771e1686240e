/*
 * Asks the login manager over the system bus for permission to power off, and sends the power-off
 * request only after a "yes". Both calls block the calling thread, for up to 3000 ms each, so the
 * whole exchange can take about 6 seconds.
 */
#include "PowerOff.h"

#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include "platform/LoginManager.h"
#include "platform/SystemBus.h"

namespace platform {
namespace {

QDBusMessage Call(QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
    return bus.call(LoginManagerCall(method, arguments), QDBus::Block,
                    static_cast<int>(kPowerOffCallTimeout.count()));
}

std::error_code AskToPowerOff(QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return std::make_error_code(std::errc::connection_refused);
    }
    const QDBusMessage answer = Call(bus, QStringLiteral("CanPowerOff"), {});
    // A timeout also arrives as an error message rather than a reply, so it ends up here.
    if (answer.type() != QDBusMessage::ReplyMessage) {
        return std::make_error_code(std::errc::connection_refused);
    }
    // "challenge" would ask the user for a password: the privilege is not ours.
    if (answer.arguments().value(0).toString() != QLatin1String("yes")) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    // The false argument turns off interactive authorisation, so a refusal comes back as an error
    // instead of a password prompt.
    const QDBusMessage done = Call(bus, QStringLiteral("PowerOff"), {QVariant(false)});
    if (done.type() != QDBusMessage::ReplyMessage) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    return {};
}

}  // namespace

std::error_code PowerOffMachine() {
    SystemBus bus;
    return AskToPowerOff(bus.connection());
}

}  // namespace platform
