#pragma once

#include <functional>
#include <mutex>

// The speed limits as last set: kept for an engine started later, and handed to the running one
// in the order they were set, whichever thread sets them.
namespace kit {

class SpeedLimits {
  public:
    struct Values {
        int upload = 0;  // bytes per second, 0 or less unlimited
        int download = 0;
    };
    // Hands the values to the running engine, if there is one.
    using Apply = std::function<void(const Values&)>;

    void SetUpload(int bytesPerSecond, const Apply& apply);
    void SetDownload(int bytesPerSecond, const Apply& apply);
    // Hands the current values to `apply`, in turn with the setters.
    void ApplyCurrent(const Apply& apply);
    Values Current() const;

  private:
    mutable std::mutex mutex_;
    Values values_;
};

}  // namespace kit
