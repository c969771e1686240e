#pragma once

#include <QDBusConnection>
#include <QString>

namespace platform {

// A connection of our own to the D-Bus bus at `address`, made with the object and closed when it
// goes, so that a bus that went away leaves no stale connection behind for the next. Not
// connected when there is no bus there.
class BusConnection {
  public:
    explicit BusConnection(const QString& address);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QDBusConnection& connection() { return connection_; }
    bool connected() const { return connection_.isConnected(); }

  private:
    QString name_;
    QDBusConnection connection_;
};

}  // namespace platform
