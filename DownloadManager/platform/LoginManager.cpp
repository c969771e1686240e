/*
 * Builds a method call message addressed to logind's manager object; sending it and handling the
 * reply are left to the caller.
 */
#include "platform/LoginManager.h"

namespace platform {

QDBusMessage LoginManagerCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    call.setArguments(arguments);
    return call;
}

}  // namespace platform
