#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "session/Session.h"
#include "session/SessionView.h"
#include "session/StartUp.h"
#include "skin/CDialogSK.h"

class QEventLoop;
class QMenu;
class QSystemTrayIcon;

namespace app {
class DesktopSignals;
class TrayIcon;
}  // namespace app
namespace platform {
class TrayHostWatch;
}

// The program's only top-level window (template 102): the shaped, skinned face of the download
// session. The session owns the behaviour; the window turns its calls into control updates and
// dialogs, and turns the buttons, the menu and the tray icon into the session's commands. Every
// call from the session comes on the UI thread (the session's threads reach it through queued
// calls), and so does every widget access.
//
// Its life: constructed by start-up, run with DoModal() until the exit sequence, a missing
// information file or a kit that cannot start ends it; hidden into the tray and shown again any
// number of times in between.
class CDemo_TwDownloadDlg : public skin::CDialogSK, public session::SessionView {
  public:
    static constexpr uint32_t kTrayIconId = 147;
    static constexpr int kIconId = 147;

    // What the tray icon reports (its WM_USER+1 notification).
    enum class TrayEvent { LeftDoubleClick, RightButtonUp, Other };

    CDemo_TwDownloadDlg(const session::StartUp& startUp, session::SessionOptions options,
                        QWidget* parent = nullptr);
    ~CDemo_TwDownloadDlg() override;

    // The window's modal run: shows it and returns IDCANCEL once the window ended. Unlike a
    // dialog's exec(), hiding the window into the tray does not end the run.
    int DoModal();

    // Shown (also from the tray or minimised), raised and activated: a second copy asked for it.
    void ShowFromTray();

    // A notification of the tray icon `iconId`: 0 when handled, 1 for an icon that is not ours.
    int OnTrayNotify(uint32_t iconId, TrayEvent event);

    // A signal to end (logout, shutdown, Ctrl+C): open dialogs close as their cancel buttons
    // would, then the exit runs as 退出 runs it once its question is answered yes.
    void EndBySignal();

    // Ends the modal run with `result` (EndDialog).
    void done(int result) override;
    // Whether the window's run has ended (or will end as soon as it begins).
    bool ended() const { return ended_; }

    session::Session& session() { return *session_; }
    QMenu* popupMenu() const { return popupMenu_; }
    // The tray icon once a tray host was there to show it, else null.
    QSystemTrayIcon* trayIcon() const;

    // session::SessionView
    void ShowStatus(const QString& text) override;
    void ShowProgress(int position, const QString& label) override;
    void ShowSavePath(const std::filesystem::path& folder) override;
    void EnableButton(session::Button button, bool enabled) override;
    void ShowTrayIcon() override;
    uint32_t WindowToken() override;
    std::optional<QString> ChooseFolder(const QString& title) override;
    bool ConfirmSaveFolder(const std::filesystem::path& folder) override;
    void ShowResult(const session::PackageResult& result) override;
    void ShowMessage(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    void DismissQuestion() override;
    void PowerOff() override;
    void SessionEnded(session::SessionOutcome outcome) override;
    void DownloadActivityChanged(session::DownloadActivity activity) override;
    void HideForExit() override;
    void Close() override;

  protected:
    bool OnInitDialog() override;
    void OnCommand(int id, bool fromControl) override;
    bool OnCtlColor(int id, QWidget* control, skin::ControlColours& colours) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Whether a tray host shows our icon, so that hiding leaves the window reachable.
    virtual bool TrayAvailable() const;
    // The download-result dialog, run modally.
    virtual void RunResultDialog(const session::PackageResult& result);
    // Watches for a tray host to show the icon in; `appeared` once one is there.
    virtual std::unique_ptr<platform::TrayHostWatch> WatchTrayHost(std::function<void()> appeared);

  private:
    void BuildWindow();
    void HideToTray();
    void Minimise();
    void OpenAddress(const std::string& address);
    void EndLater();
    void NameControls();
    void ShowDownloadOutside();

    const ProductConfig product_;
    const session::StartOptions start_;
    QMenu* popupMenu_ = nullptr;
    std::unique_ptr<app::TrayIcon> tray_;
    std::unique_ptr<app::DesktopSignals> desktop_;
    session::DownloadActivity activity_ = session::DownloadActivity::Idle;
    QString progressLabel_;
    QEventLoop* run_ = nullptr;
    bool ended_ = false;
    bool exiting_ = false;
    std::unique_ptr<session::Session> session_;
};
