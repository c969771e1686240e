/*
 * Binds the two limit setters directly to the kit's functions.
 */
#include "config/KitSpeedLimits.h"

#include "kit/DLBT.h"

KitSpeedLimits KitSpeedLimits::Kit() {
    return {&DLBT_SetUploadSpeedLimit, &DLBT_SetDownloadSpeedLimit};
}
