/*
 * Stands between the user and the session. Buttons, menu items and tray events arrive at
 * OnCommand() and OnTrayNotify() and mostly become calls on session_; the session answers through
 * the SessionView overrides, which change controls, run dialogs or update the tray and task bar.
 * OnInitDialog() builds the window before it starts the session. The run in DoModal() goes on
 * while the window is hidden and ends through done(), which EndLater() reaches from a timer.
 */
#include "main/SERADownloadDlg.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "dialogs/CDlgDownloadShow.h"
#include "dialogs/CDlgSavePathCheck.h"
#include "dialogs/CtwInformation.h"
#include "dialogs/CtwSettings.h"
#include "main/DesktopSignals.h"
#include "main/FolderChooser.h"
#include "main/MainWindowTemplate.h"
#include "main/OpenDialogs.h"
#include "main/PopupMenu.h"
#include "main/TrayIcon.h"
#include "main/WindowFonts.h"
#include "platform/PowerOff.h"
#include "platform/TextCodec.h"
#include "platform/TrayHostWatch.h"
#include "skin/CProgressCtrlST.h"
#include "skin/CxSkinButton.h"
#include "skin/MessageBox.h"
#include "skin/RegionFromBitmap.h"
#include "skin/SkinImages.h"

using namespace app;

namespace {

// Menu 156 opens this far left of and below the cursor when the menu button is clicked.
const QPoint kMenuButtonOffset(-13, 14);

QIcon WindowIcon() {
    return QIcon(QStringLiteral(":/icons/%1.png").arg(CDemo_TwDownloadDlg::kIconId));
}

CDemo_TwDownloadDlg::TrayEvent EventOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            return CDemo_TwDownloadDlg::TrayEvent::LeftDoubleClick;
        case QSystemTrayIcon::Context:
            return CDemo_TwDownloadDlg::TrayEvent::RightButtonUp;
        default:
            return CDemo_TwDownloadDlg::TrayEvent::Other;
    }
}

int ControlOf(session::Button button) {
    return button == session::Button::Start ? IDC_START : IDC_CHOOSE_FOLDER;
}

}  // namespace

// Members are made in the order the header declares them, session_ last. The menu and tray
// callbacks capture `this` but use session_ only later, when the menu opens or an item is chosen;
// the session gets *this once the members its calls need are ready.
CDemo_TwDownloadDlg::CDemo_TwDownloadDlg(const session::StartUp& startUp,
                                         session::SessionOptions options, QWidget* parent)
    : skin::CDialogSK(MainWindowTemplate(), parent),
      product_(startUp.product),
      start_(startUp.start),
      popupMenu_(MakePopupMenu(
          this, [this](int id) { OnCommand(id, false); }, [this] { return session_->activity(); })),
      tray_(std::make_unique<TrayIcon>(
          this, WindowIcon(), product_.ProductTitle + QStringLiteral(" DownLoader"),
          [this](QSystemTrayIcon::ActivationReason reason) {
              OnTrayNotify(kTrayIconId, EventOf(reason));
          },
          [this](std::function<void()> appeared) { return WatchTrayHost(std::move(appeared)); })),
      desktop_(std::make_unique<DesktopSignals>(product_.ProductTitle, WindowIcon())),
      session_(std::make_unique<session::Session>(startUp.product, *this, std::move(options))) {}

CDemo_TwDownloadDlg::~CDemo_TwDownloadDlg() {
    // The session's threads and continuations go before the widgets they would show on.
    session_.reset();
}

// ---- set-up and the modal run

bool CDemo_TwDownloadDlg::OnInitDialog() {
    skin::CDialogSK::OnInitDialog();
    GetDlgItem(IDC_TEXT_BUTTON)->hide();
    GetDlgItem(IDC_TEXT_AREA)->hide();
    auto* bar = Item<skin::CProgressCtrlST>(IDC_PROGRESS);
    bar->SetFillBitmap(IDB_PROGRESS_FILL, true);
    bar->SetRange(0, 100);
    bar->SetPos(0);
    bar->SetCaption(QStringLiteral("0%"));
    // Built before the session's steps, so that the window is whole when it first shows, also
    // while the update-failed start still waits for its session information.
    BuildWindow();
    session_->SetUp(start_);
    return true;
}

void CDemo_TwDownloadDlg::BuildWindow() {
    setWindowTitle(product_.ProductTitle + QStringLiteral("downloader"));
    setWindowIcon(WindowIcon());
    SetDlgItemText(IDC_PATH_LABEL, QString::fromUtf8("保存路径:"));
    SetDlgItemText(IDC_PROGRESS_LABEL, QString::fromUtf8("下载进度:"));
    // Starts from the label's own font, so its size is kept and only family and weight change.
    QFont bold = GetDlgItem(IDC_PROGRESS_LABEL)->font();
    bold.setFamily(QString::fromUtf8("宋体"));
    bold.setWeight(QFont::Bold);
    GetDlgItem(IDC_PATH_LABEL)->setFont(bold);
    GetDlgItem(IDC_PROGRESS_LABEL)->setFont(bold);
    GetDlgItem(IDC_TEXT_AREA)->setFont(FontOfCellHeight(bold.family(), 16, QFont::Normal));
    const QFont arial = FontOfCellHeight(QStringLiteral("Arial"), 14, QFont::Normal);
    for (const int id : {IDC_SAVE_PATH, IDC_STATUS}) {
        auto* line = Item<QLabel>(id);
        line->setFont(arial);
        // One line, cut at the control's edge as a static text is.
        line->setWordWrap(false);
    }
    for (const ButtonSkin& skin : kButtonSkins) {
        // For IDC_START the row gives 165 for normal and pressed, 164 for hover, 213 for disabled
        // and 171 for the mask.
        Item<skin::CxSkinButton>(skin.id)->ApplySkin(skin.normal, skin.pressed, skin.hover,
                                                     skin.disabled, 0, skin.mask, 1, 0, 0);
    }
    skin::SetStaticBitmap(GetDlgItem(IDC_BANNER), IDB_BANNER);
    NameControls();
    SetBackgroundBitmap(IDB_BACKGROUND);
    skin::ApplyWindowRegion(this, skin::RegionFromBitmap(skin::LoadSkinImage(IDB_OUTLINE),
                                                         qRgb(255, 255, 255), rect(), rect()));
}

void CDemo_TwDownloadDlg::NameControls() {
    // What a screen reader says of the pictures; the labels and the bar speak for themselves.
    for (const ControlName& control : kButtonNames) {
        GetDlgItem(control.id)->setAccessibleName(QString::fromUtf8(control.name));
    }
    GetDlgItem(IDC_BANNER)->setAccessibleName(product_.ProductTitle);
}

// ended_ is never reset, so one window object has one run. A result of 0, QDialog's Rejected, is
// reported as IDCANCEL.
int CDemo_TwDownloadDlg::DoModal() {
    QEventLoop run;
    run_ = &run;
    show();
    // done() may already have come, for instance inside show(). An exit() sent to a loop that is
    // not running has no effect, so exec() would wait for an end that has passed.
    if (!ended_) {
        run.exec();
    }
    run_ = nullptr;
    return result() == 0 ? skin::IDCANCEL : result();
}

// Sets ended_ before the base class acts, so whatever its done() sets off already finds the run
// ended. run_ is null when the end comes outside DoModal().
void CDemo_TwDownloadDlg::done(int result) {
    ended_ = true;
    skin::CDialogSK::done(result);
    if (run_ != nullptr) {
        run_->exit();
    }
}

void CDemo_TwDownloadDlg::EndLater() {
    // Never inside the call that decided it: the run may not have begun yet.
    QTimer::singleShot(0, this, [this] { EndDialog(skin::IDCANCEL); });
}

// ---- commands and messages

void CDemo_TwDownloadDlg::OnCommand(int id, bool /*fromControl*/) {
    // Controls and menu items share this switch, so their ids must not overlap: controls lie in
    // 1002 to 1054, menu commands in 32777 to 32797.
    switch (id) {
        case IDC_START:
            session_->StartDownload();
            break;
        case IDC_CHOOSE_FOLDER:
            session_->ChooseSaveFolder();
            break;
        case IDC_MINIMISE:
            Minimise();
            break;
        case IDC_CLOSE:
            HideToTray();
            break;
        case IDC_MENU:
            // popup() returns at once; the chosen item comes back here later under its own id.
            popupMenu_->popup(QCursor::pos() + kMenuButtonOffset);
            break;
        case IDC_WEBSITE:
            OpenAddress(product_.websiteUrl);
            break;
        case ID_SETTINGS:
            CtwSettings(session_->downloadSettings(), session_->settings(), this).DoModal();
            break;
        case ID_INFORMATION:
            CtwInformation(*session_, this).DoModal();
            break;
        case ID_FEEDBACK:
            OpenAddress(product_.feedbackUrl);
            break;
        case ID_PAUSE:
            session_->TogglePause();
            break;
        case ID_EXIT:
            session_->Exit();
            break;
        default:
            break;  // Enter and Esc (OK and Cancel without a control) never end the window
    }
}

// The status, the captions and the path are drawn without a background of their own, so the
// window's picture shows behind them. Only the text area keeps the base class's colours; other
// controls get an empty brush.
bool CDemo_TwDownloadDlg::OnCtlColor(int id, QWidget* control, skin::ControlColours& colours) {
    switch (id) {
        case IDC_STATUS:
        case IDC_PATH_LABEL:
        case IDC_PROGRESS_LABEL:
            colours.transparentText = true;
            colours.text = QColor(255, 255, 255);
            return true;
        case IDC_SAVE_PATH:
            colours.transparentText = true;
            colours.text = QColor(0, 0, 0);
            return true;
        case IDC_TEXT_AREA:
            return skin::CDialogSK::OnCtlColor(id, control, colours);
        default:
            colours.background = QBrush(Qt::NoBrush);
            return true;
    }
}

// The base class is not called, since QDialog's handling would reject the dialog and so end the
// run. Without a tray the close has no effect.
void CDemo_TwDownloadDlg::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 put the program into the tray; only "退出" ends it.
    event->ignore();
    HideToTray();
}

void CDemo_TwDownloadDlg::changeEvent(QEvent* event) {
    skin::CDialogSK::changeEvent(event);
    // Catches a minimise that comes from the desktop. The hide waits until this state change has
    // been dealt with. The fallback in Minimise() passes here too, but then no tray is available
    // and the window stays minimised.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable()) {
        QTimer::singleShot(0, this, [this] { hide(); });
    }
}

QSystemTrayIcon* CDemo_TwDownloadDlg::trayIcon() const {
    return tray_->icon();
}

// All three are needed: the icon is null until a host has appeared, HideForExit() hides it again,
// and the host can go away while the icon still counts as visible.
bool CDemo_TwDownloadDlg::TrayAvailable() const {
    return trayIcon() != nullptr && trayIcon()->isVisible() &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<platform::TrayHostWatch> CDemo_TwDownloadDlg::WatchTrayHost(
    std::function<void()> appeared) {
    const bool xembed = QGuiApplication::platformName() == QLatin1String("xcb");
    return std::make_unique<platform::TrayHostWatch>(xembed, std::move(appeared));
}

void CDemo_TwDownloadDlg::HideToTray() {
    // Without a tray host the window stays where the player can reach it.
    if (TrayAvailable()) {
        hide();
    }
}

// Unlike HideToTray(), this falls back to an ordinary minimise when no tray shows the icon.
void CDemo_TwDownloadDlg::Minimise() {
    if (TrayAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

// A late double click or a second copy's request can still arrive during the exit; the check keeps
// it from bringing back a window that is going away.
void CDemo_TwDownloadDlg::ShowFromTray() {
    if (exiting_ || ended_) {
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

int CDemo_TwDownloadDlg::OnTrayNotify(uint32_t iconId, TrayEvent event) {
    if (iconId != kTrayIconId) {
        return 1;
    }
    switch (event) {
        case TrayEvent::LeftDoubleClick:
            ShowFromTray();
            break;
        case TrayEvent::RightButtonUp:
            popupMenu_->popup(QCursor::pos());
            break;
        case TrayEvent::Other:
            break;
    }
    return 0;
}

void CDemo_TwDownloadDlg::EndBySignal() {
    RejectOpenDialogs();
    // Once the dialogs' runs have returned.
    QTimer::singleShot(0, this, [this] { session_->ExitWithoutAsking(); });
}

void CDemo_TwDownloadDlg::OpenAddress(const std::string& address) {
    // Only web pages: the address is handed to the desktop's opener, which would run anything.
    const QUrl url(ansi_to_wide(address.c_str()), QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        QDesktopServices::openUrl(url);
    }
}

// ---- what the session shows and asks

void CDemo_TwDownloadDlg::ShowStatus(const QString& text) {
    SetDlgItemText(IDC_STATUS, text);
    // The text has no background of its own: what lies under it is drawn again.
    update(GetDlgItem(IDC_STATUS)->geometry());
}

// repaint() draws the bar at once instead of at the next turn of the event loop. The label has to
// be stored before ShowDownloadOutside(), which puts it into the tray's tip.
void CDemo_TwDownloadDlg::ShowProgress(int position, const QString& label) {
    auto* bar = Item<skin::CProgressCtrlST>(IDC_PROGRESS);
    bar->SetPos(position);
    bar->SetCaption(label);
    bar->repaint();
    progressLabel_ = label;
    desktop_->ShowProgress(position);
    ShowDownloadOutside();
}

void CDemo_TwDownloadDlg::ShowSavePath(const std::filesystem::path& folder) {
    SetDlgItemText(IDC_SAVE_PATH, PathToText(folder));
    update(GetDlgItem(IDC_SAVE_PATH)->geometry());
}

void CDemo_TwDownloadDlg::EnableButton(session::Button button, bool enabled) {
    EnableDlgItem(ControlOf(button), enabled);
}

void CDemo_TwDownloadDlg::ShowTrayIcon() {
    tray_->Show();
}

// winId() creates the native window if there is none yet. The cast keeps the low 32 bits, which is
// enough for an X11 window id.
uint32_t CDemo_TwDownloadDlg::WindowToken() {
    // The window system's own number of the window, as a window handle would be.
    return static_cast<uint32_t>(winId());
}

std::optional<QString> CDemo_TwDownloadDlg::ChooseFolder(const QString& title) {
    // The `app::` is needed, because this member hides the free function of the same name.
    return app::ChooseFolder(this, title, PathToText(session_->settings().SavePath()));
}

bool CDemo_TwDownloadDlg::ConfirmSaveFolder(const std::filesystem::path& folder) {
    return CDlgSavePathCheck(PathToText(folder), nullptr).DoModal() != skin::IDCANCEL;
}

// The desktop is told first, since the dialog holds this call until it is closed.
void CDemo_TwDownloadDlg::ShowResult(const session::PackageResult& result) {
    desktop_->PackageComplete();
    RunResultDialog(result);
}

void CDemo_TwDownloadDlg::RunResultDialog(const session::PackageResult& result) {
    CDlgDownloadShow(result, true, true, nullptr).DoModal();
}

void CDemo_TwDownloadDlg::ShowMessage(const QString& text, const QString& caption) {
    skin::MessageBoxW(this, text, caption, skin::MB_OK);
}

// Any result but Yes counts as no, including that of a question closed by DismissQuestion().
bool CDemo_TwDownloadDlg::AskYesNo(const QString& text, const QString& caption) {
    return skin::MessageBoxW(this, text, caption, skin::MB_YESNO) == skin::IDYES;
}

void CDemo_TwDownloadDlg::DismissQuestion() {
    RejectOpenMessageBoxes();
}

void CDemo_TwDownloadDlg::PowerOff() {
    desktop_->PackageComplete();
    // A refusal leaves the program running with the session closed; nothing else is shown.
    platform::PowerOffMachine();
}

// A failed file is only reported to the desktop and the window stays open; missing information or
// a failed kit ends the run. That end is deferred, because it can be decided inside SetUp(),
// before DoModal() has entered its loop.
void CDemo_TwDownloadDlg::SessionEnded(session::SessionOutcome outcome) {
    if (outcome == session::SessionOutcome::FileFailed) {
        desktop_->FileFailed();
    }
    if (outcome == session::SessionOutcome::NoInformation ||
        outcome == session::SessionOutcome::KitFailed) {
        EndLater();
    }
}

void CDemo_TwDownloadDlg::DownloadActivityChanged(session::DownloadActivity activity) {
    activity_ = activity;
    ShowDownloadOutside();
}

// Runs after a change of either the label or the activity, so it combines the latest of both
// whichever came first. With the label `42%` the tip's detail is `42%` while running, `42% 暂停`
// while paused and empty when idle.
void CDemo_TwDownloadDlg::ShowDownloadOutside() {
    // While a file downloads, or waits paused, the task bar and the tray's tip show how far it is.
    using session::DownloadActivity;
    desktop_->ShowProgressBar(activity_ != DownloadActivity::Idle);
    switch (activity_) {
        case DownloadActivity::Running:
            tray_->SetTipDetail(progressLabel_);
            break;
        case DownloadActivity::Paused:
            tray_->SetTipDetail(progressLabel_ + QString::fromUtf8(" 暂停"));
            break;
        case DownloadActivity::Idle:
            tray_->SetTipDetail(QString());
            break;
    }
}

// exiting_ is set first and stays set, so ShowFromTray() does nothing from here on. The modal run
// itself continues until Close().
void CDemo_TwDownloadDlg::HideForExit() {
    exiting_ = true;
    hide();
    tray_->Hide();
}

// Deferred, so the session's call returns before the run ends.
void CDemo_TwDownloadDlg::Close() {
    EndLater();
}
