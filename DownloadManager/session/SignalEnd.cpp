/*
 * Brings termination signals onto the Qt event loop: a read notifier on the watch's descriptor
 * fires there, takes the pending signal and passes its number to the callback.
 */
#include "SignalEnd.h"

#include <glog/logging.h>

namespace session {

SignalEnd::SignalEnd(std::function<void(int signal)> end) : end_(std::move(end)) {
    if (!signals_.watching()) {
        LOG(ERROR) << "No watch on the termination signals: they end the program at once.";
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        // A zero from Take means no signal to report, so `end_` is not called.
        if (const int signal = signals_.Take(); signal != 0) {
            LOG(ERROR) << "Signal " << signal << ": the program ends as its exit does.";
            end_(signal);
        }
    });
}

}  // namespace session
