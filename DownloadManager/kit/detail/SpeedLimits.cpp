/*
 * Keeps both limits and calls `apply` with the mutex still held, so two setters cannot hand over
 * their values out of order; `apply` must therefore not call back into the same object.
 */
#include "kit/detail/SpeedLimits.h"

namespace kit {

void SpeedLimits::SetUpload(int bytesPerSecond, const Apply& apply) {
    std::lock_guard lock(mutex_);
    values_.upload = bytesPerSecond;
    apply(values_);
}

void SpeedLimits::SetDownload(int bytesPerSecond, const Apply& apply) {
    std::lock_guard lock(mutex_);
    values_.download = bytesPerSecond;
    apply(values_);
}

void SpeedLimits::ApplyCurrent(const Apply& apply) {
    std::lock_guard lock(mutex_);
    apply(values_);
}

SpeedLimits::Values SpeedLimits::Current() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace kit
