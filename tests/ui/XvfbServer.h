#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace uitest {

// An X server of the test's own on a free display number (Xvfb picks it), stopped on
// destruction within a bound.
class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts it and waits at most a few seconds for its display number; empty on success,
    // else what failed. `extraArguments` go to Xvfb after the usual ones.
    std::string Start(const std::vector<std::string>& extraArguments = {});
    void Stop();

    // ":<number>"
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace uitest
