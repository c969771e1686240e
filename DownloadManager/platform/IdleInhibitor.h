#pragma once

#include <QString>

#include <memory>

namespace platform {

// Holds off the machine's idle sleep through the login manager (systemd-logind on the system bus,
// whose address DBUS_SYSTEM_BUS_ADDRESS may name): an "idle" inhibitor lock in "block" mode, so
// the player's own suspend and the lid still act. The lock is a descriptor the manager hands
// back, held until let go. Asked without waiting; the answer comes on this thread's event loop.
// Without a bus or a manager the first failure of the process is logged, and nothing else
// happens.
class IdleInhibitor {
  public:
    // `who` and `why` as the desktop lists the lock.
    IdleInhibitor(QString who, QString why);
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    // Takes the lock (unless it is held or asked for) or lets it go.
    void Hold(bool hold);
    // The manager's lock is in hand.
    bool held() const;

  private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

}  // namespace platform
