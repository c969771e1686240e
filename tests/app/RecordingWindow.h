#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "main/SERADownloadDlg.h"

// The real window over the real session, with every call of the session recorded as a line
// ("status <text>", "progress <n> <label>", "save <folder>", "start on", "folder off", "tray",
// "token", "choose", "confirm <folder>", "result" (and "result over a message box" when one is
// open then), "ended", "hide", "close") before the window handles it. The folder chooser and the
// confirmation answer as told; the result dialog is recorded, not run. Offscreen has no tray host:
// `trayHost` stands in for one.
class RecordingWindow : public CDemo_TwDownloadDlg {
  public:
    using CDemo_TwDownloadDlg::CDemo_TwDownloadDlg;

    bool trayHost = true;
    std::optional<QString> folderChoice;

    // How the window looked when the session put it into the tray.
    struct Look {
        QString title;
        bool shaped = false;
        bool banner = false;
        bool icon = false;
        bool bar = false;
    };
    std::optional<Look> lookAtTray;

    const std::vector<std::string>& calls() const { return calls_; }
    // A call that came on another thread than the window's, if any did.
    const std::optional<std::string>& offThread() const { return offThread_; }
    bool Has(const std::string& call) const;
    // The calls that came after the first `call`.
    std::vector<std::string> After(const std::string& call) const;

    void ShowStatus(const QString& text) override;
    void ShowProgress(int position, const QString& label) override;
    void ShowSavePath(const std::filesystem::path& folder) override;
    void EnableButton(session::Button button, bool enabled) override;
    void ShowTrayIcon() override;
    uint32_t WindowToken() override;
    std::optional<QString> ChooseFolder(const QString& title) override;
    bool ConfirmSaveFolder(const std::filesystem::path& folder) override;
    void SessionEnded(session::SessionOutcome outcome) override;
    void HideForExit() override;
    void Close() override;

  protected:
    void RunResultDialog(const session::PackageResult& result) override;
    bool TrayAvailable() const override;
    // A host is there at once when `trayHost` says so, never otherwise.
    std::unique_ptr<platform::TrayHostWatch> WatchTrayHost(std::function<void()> appeared) override;

  private:
    void Add(std::string call);
    std::vector<std::string> calls_;
    std::optional<std::string> offThread_;
};
