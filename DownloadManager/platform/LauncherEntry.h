#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

class SessionBus;

// The program's entry in the desktop's task bar or dock (the launcher-entry protocol: the
// com.canonical.Unity.LauncherEntry Update signal on the session bus), by the desktop entry's
// address, such as "application://tw-download.desktop": a progress bar over its icon. Sends only
// what changed, nothing before the bar is first shown; the bar is taken away when the object
// goes.
class LauncherEntry {
  public:
    explicit LauncherEntry(QString appUri);
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // `progress` from 0 to 1 (brought into it), shown or not.
    void Show(double progress, bool visible);

  private:
    struct State {
        double progress = 0;
        bool visible = false;
        bool operator==(const State&) const = default;
    };
    void Send(const State& state);

    const QString appUri_;
    std::unique_ptr<SessionBus> bus_;
    std::optional<State> sent_;
};

}  // namespace platform
