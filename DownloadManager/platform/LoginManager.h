#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

namespace platform {

// A call of the login manager's (systemd-logind's) manager object on the system bus.
QDBusMessage LoginManagerCall(const QString& method, const QVariantList& arguments);

}  // namespace platform
