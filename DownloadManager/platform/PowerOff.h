#pragma once

#include <chrono>
#include <system_error>

namespace platform {

// How long each question to the login manager may take.
inline constexpr std::chrono::milliseconds kPowerOffCallTimeout{3000};

// Powers the machine off at once through the login manager (systemd-logind on the system bus,
// whose address DBUS_SYSTEM_BUS_ADDRESS may name), forcing applications closed and asking the user
// nothing. Only when the manager says this process may do so without further authorisation
// (CanPowerOff answers "yes"); otherwise nothing happens and the error says why:
// operation_not_permitted for any other answer, connection_refused without a bus or a manager.
std::error_code PowerOffMachine();

}  // namespace platform
