#pragma once

#include "config/KitSpeedLimits.h"

namespace bindings {

// Speed limits sent to the running BitTorrent kit at once (or kept for its next start).
KitSpeedLimits RunningKitSpeedLimits();

}  // namespace bindings
