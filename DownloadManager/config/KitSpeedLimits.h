#pragma once

#include <functional>

// Where the settings store sends speed limits (bytes per second, 0 or less: unlimited).
struct KitSpeedLimits {
    std::function<void(int)> setUpload;
    std::function<void(int)> setDownload;

    // The running BitTorrent kit; defined in the kit_bindings library, which programs link.
    static KitSpeedLimits Kit();
};
