/*
 * Each event raised on an update thread becomes a function posted to the mailbox, so the handlers
 * are not called directly from here.
 */
#include "SessionUpdateHost.h"

namespace session {

SessionUpdateHost::SessionUpdateHost(std::shared_ptr<UiMailbox> mailbox, Calls calls,
                                     QString infoUrl, QString updateAddress, ReleaseTrust trust,
                                     FetchPolicy policy)
    : mailbox_(std::move(mailbox)),
      calls_(std::move(calls)),
      infoUrl_(std::move(infoUrl)),
      updateAddress_(std::move(updateAddress)),
      trust_(std::move(trust)),
      policy_(std::move(policy)) {}

void SessionUpdateHost::SetStatusText(const QString& text) {
    // Captures copies of the handler and the text, so the queued call needs neither this object
    // nor the caller's string.
    mailbox_->Post([call = calls_.setStatusText, text] { call(text); });
}

void SessionUpdateHost::UpdateCheckFailed() {
    mailbox_->Post(calls_.updateCheckFailed);
}

void SessionUpdateHost::OnSessionReady() {
    mailbox_->Post(calls_.onSessionReady);
}

}  // namespace session
