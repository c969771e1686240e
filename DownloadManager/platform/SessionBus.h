#pragma once

#include <QString>

#include <system_error>

#include "platform/BusConnection.h"

class QDBusError;

namespace platform {

// A connection of our own to the user's session bus (DBUS_SESSION_BUS_ADDRESS, else the bus in
// $XDG_RUNTIME_DIR), made with the object and closed when it goes: each user sees the bus of its
// own time, and a bus that went away leaves no stale connection behind for the next. Not
// connected when there is no bus.
class SessionBus : public BusConnection {
  public:
    SessionBus();
};

// What a failed call on the bus means to our callers: connection_refused when nobody answers
// (no bus, no service), timed_out when the answer did not come in time, protocol_error else.
std::error_code ErrorOfCall(const QDBusError& error);

}  // namespace platform
