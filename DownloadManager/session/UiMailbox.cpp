#include "UiMailbox.h"

namespace session {

bool UiMailbox::Post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) {
        return false;
    }
    // Calls still queued when the receiver goes are discarded with it.
    QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
    return true;
}

void UiMailbox::Close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

}  // namespace session
