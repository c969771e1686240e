#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace platform {

class SessionBus;
class XEmbedTraySelection;

// How often the watch looks while no host is there.
inline constexpr std::chrono::milliseconds kTrayHostLookPeriod{1000};

// Watches for a host of the program's tray icon: a status-notifier host (the
// org.kde.StatusNotifierWatcher service on the session bus, with a host registered with it) or,
// when `xembed` is set, an XEmbed system tray on the X display of DISPLAY (the owner of the
// screen's _NET_SYSTEM_TRAY_S<n> selection). A panel that starts after the program is found
// within kTrayHostLookPeriod. Works on the thread that made it, through its event loop.
class TrayHostWatch {
  public:
    // `appeared` is called once, from the event loop (also when a host is there already); the
    // watch then does nothing more. It must not destroy the watch itself.
    TrayHostWatch(bool xembed, std::function<void()> appeared);
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    bool found() const { return found_; }

  private:
    void Look();
    void AskStatusNotifierWatcher();
    void Found();

    std::function<void()> appeared_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<XEmbedTraySelection> xembed_;
    std::unique_ptr<QObject> loop_;  // the timer and the questions on the bus; goes first
    bool asking_ = false;
    bool found_ = false;
};

}  // namespace platform
