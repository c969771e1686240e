#pragma once

#include <functional>

// Where the settings store sends speed limits (bytes per second, 0 or less: unlimited); the
// programs bind it to the running kit (bindings::RunningKitSpeedLimits).
struct KitSpeedLimits {
    std::function<void(int)> setUpload;
    std::function<void(int)> setDownload;
};
