#pragma once

#include <QString>

#include <functional>

#include "headless/Output.h"
#include "session/SessionView.h"

namespace headless {

// The session's view as plain lines: the status text, the bar, the result and what would have
// been a dialog. It answers the confirmation and the exit question as a player who wants the
// download would, and chooses the folder it was given.
class HeadlessView : public session::SessionView {
  public:
    struct Events {
        std::function<void()> startEnabled;
        std::function<void(session::SessionOutcome)> ended;
        std::function<void()> closed;
    };

    HeadlessView(Output& output, QString saveFolder, Events events);

    void ShowStatus(const QString& text) override;
    void ShowProgress(int position, const QString& label) override;
    void ShowSavePath(const std::filesystem::path& folder) override;
    void EnableButton(session::Button button, bool enabled) override;
    void ShowTrayIcon() override {}
    uint32_t WindowToken() override { return 0; }
    std::optional<QString> ChooseFolder(const QString& title) override;
    bool ConfirmSaveFolder(const std::filesystem::path& folder) override;
    void ShowResult(const session::PackageResult& result) override;
    void ShowMessage(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    void DismissQuestion() override {}  // answered at once: never open
    void PowerOff() override;
    void SessionEnded(session::SessionOutcome outcome) override;
    // Nothing else would happen: the run ends as without an information file.
    void UpdateCheckFailed() override { SessionEnded(session::SessionOutcome::NoInformation); }
    void HideForExit() override {}
    void Close() override;

  private:
    Output& output_;
    const QString saveFolder_;
    Events events_;
};

}  // namespace headless
