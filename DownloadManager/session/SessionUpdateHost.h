#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "net/HttpFetch.h"
#include "net/UpdateHost.h"
#include "session/UiMailbox.h"

namespace session {

// The session as the version check and the self-update see it from their own thread: status texts
// and the events go to the session's thread through the mailbox, the rest are copies.
class SessionUpdateHost : public UpdateHost {
  public:
    struct Calls {
        std::function<void(const QString&)> setStatusText;  // run on the session's thread
        std::function<void()> updateCheckFailed;            // run on the session's thread
        std::function<void()> onSessionReady;               // run on the session's thread
    };

    SessionUpdateHost(std::shared_ptr<UiMailbox> mailbox, Calls calls, QString infoUrl,
                      QString updateAddress, ReleaseTrust trust, FetchPolicy policy);

    void SetStatusText(const QString& text) override;
    void UpdateCheckFailed() override;
    void OnSessionReady() override;
    QString ConfigureFileDownloadUrl() const override { return infoUrl_; }
    QString UpdateAddress() const override { return updateAddress_; }
    ReleaseTrust Trust() const override { return trust_; }
    FetchPolicy UpdateFetchPolicy() const override { return policy_; }

  private:
    std::shared_ptr<UiMailbox> mailbox_;
    Calls calls_;
    QString infoUrl_;
    QString updateAddress_;
    ReleaseTrust trust_;
    FetchPolicy policy_;
};

}  // namespace session
