/*
 * Records what the session asks of the window and then lets the real window do it. The forwarding
 * overrides hand a text line to Add before they call the base class, so calls_ keeps the order in
 * which the calls came in, even if the base call leads to further ones. The folder choice, the
 * save confirmation and the result dialog stop here and never reach the base class, so none of
 * them blocks a test. Whether there is a tray host depends on the trayHost flag instead of the
 * desktop.
 */
#include "RecordingWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>

#include <algorithm>

#include "main/MainWindowTemplate.h"
#include "platform/TrayHostWatch.h"
#include "skin/CProgressCtrlST.h"

void RecordingWindow::Add(std::string call) {
    // Only the first call from a foreign thread is kept; WindowTest::TearDown fails the test on
    // it, since widgets may be touched only from their own thread.
    if (QThread::currentThread() != thread() && !offThread_) {
        offThread_ = call;
    }
    calls_.push_back(std::move(call));
}

bool RecordingWindow::Has(const std::string& call) const {
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

std::vector<std::string> RecordingWindow::After(const std::string& call) const {
    const auto first = std::find(calls_.begin(), calls_.end(), call);
    // With calls a, b, c, After(b) gives just c; an unknown call gives an empty list, as does a
    // call that came last.
    return first == calls_.end() ? std::vector<std::string>{}
                                 : std::vector<std::string>(first + 1, calls_.end());
}

void RecordingWindow::ShowStatus(const QString& text) {
    Add("status " + text.toStdString());
    CDemo_TwDownloadDlg::ShowStatus(text);
}

void RecordingWindow::ShowProgress(int position, const QString& label) {
    Add("progress " + std::to_string(position) + " " + label.toStdString());
    CDemo_TwDownloadDlg::ShowProgress(position, label);
}

void RecordingWindow::ShowSavePath(const std::filesystem::path& folder) {
    Add("save " + folder.string());
    CDemo_TwDownloadDlg::ShowSavePath(folder);
}

void RecordingWindow::EnableButton(session::Button button, bool enabled) {
    Add(std::string(button == session::Button::Start ? "start" : "folder") +
        (enabled ? " on" : " off"));
    CDemo_TwDownloadDlg::EnableButton(button, enabled);
}

void RecordingWindow::ShowTrayIcon() {
    // The look is taken before the base class handles the call, so it shows what was set up by
    // then; a later call replaces it.
    Look look;
    look.title = windowTitle();
    look.shaped = !mask().isEmpty();
    const auto* banner = Item<QLabel>(app::IDC_BANNER);
    look.banner = banner != nullptr && !banner->pixmap().isNull();
    look.icon = !windowIcon().isNull();
    look.bar = Item<skin::CProgressCtrlST>(app::IDC_PROGRESS)->HasFillImage();
    lookAtTray = look;
    Add("tray");
    CDemo_TwDownloadDlg::ShowTrayIcon();
}

uint32_t RecordingWindow::WindowToken() {
    Add("token");
    return CDemo_TwDownloadDlg::WindowToken();
}

std::optional<QString> RecordingWindow::ChooseFolder(const QString&) {
    Add("choose");
    return folderChoice;
}

bool RecordingWindow::ConfirmSaveFolder(const std::filesystem::path& folder) {
    Add("confirm " + folder.string());
    return true;
}

void RecordingWindow::RunResultDialog(const session::PackageResult&) {
    Add("result");
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) {
            Add("result over a message box");
        }
    }
}

void RecordingWindow::SessionEnded(session::SessionOutcome outcome) {
    Add("ended");
    CDemo_TwDownloadDlg::SessionEnded(outcome);
}

void RecordingWindow::HideForExit() {
    Add("hide");
    CDemo_TwDownloadDlg::HideForExit();
}

void RecordingWindow::Close() {
    Add("close");
    CDemo_TwDownloadDlg::Close();
}

bool RecordingWindow::TrayAvailable() const {
    return trayHost && trayIcon() != nullptr && trayIcon()->isVisible();
}

std::unique_ptr<platform::TrayHostWatch> RecordingWindow::WatchTrayHost(
    std::function<void()> appeared) {
    // The callback runs inside this call, before the caller has the return value, which is null in
    // both cases.
    if (trayHost) {
        appeared();
    }
    return nullptr;
}
