#pragma once

#include <QDBusConnection>
#include <QString>

namespace platform {

// A connection of our own to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket),
// made with the object and closed when it goes. Not connected when there is no bus.
class SystemBus {
  public:
    SystemBus();
    ~SystemBus();
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    QDBusConnection& connection() { return connection_; }
    bool connected() const { return connection_.isConnected(); }

  private:
    QString name_;
    QDBusConnection connection_;
};

}  // namespace platform
