#pragma once

#include "platform/BusConnection.h"

namespace platform {

// A connection of our own to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
class SystemBus : public BusConnection {
  public:
    SystemBus();
};

}  // namespace platform
