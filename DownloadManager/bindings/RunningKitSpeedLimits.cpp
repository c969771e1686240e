/*
 * Pairs the kit's upload and download limit functions as callables.
 */
#include "bindings/RunningKitSpeedLimits.h"

#include "kit/DLBT.h"

namespace bindings {

KitSpeedLimits RunningKitSpeedLimits() {
    return {&DLBT_SetUploadSpeedLimit, &DLBT_SetDownloadSpeedLimit};
}

}  // namespace bindings
