/*
 * Lets the user edit the speed limits and the power-off switch and passes the outcome to the
 * settings store. Opening copies the current settings into the controls; after that the controls
 * hold the pending state, and each limit's check box decides whether its edit field and spinner
 * can be used. Confirming reads the controls back, caps the values and stores them, while
 * cancelling stores nothing. Restoring the defaults is the exception: it goes to the store at once
 * and leaves the dialog open.
 */
#include "dialogs/CtwSettings.h"

#include <algorithm>

#include "config/SettingsStore.h"
#include "skin/MessageBox.h"
#include "skin/UpDown.h"

namespace {

using skin::ControlKind;

// These caps have two uses in Confirm(): the upper bound of a typed value, and the value passed on
// when the limit is switched off.
constexpr int32_t kUploadCap = 4096;     // KB/s
constexpr int32_t kDownloadCap = 65535;  // KB/s

skin::DialogTemplate SettingsTemplate() {
    using C = CtwSettings;
    skin::DialogTemplate t;
    t.id = 174;
    t.caption = QStringLiteral("设置");
    t.size = {210, 134};
    t.controls = {
        {-1, ControlKind::GroupBox, QStringLiteral("网络设置"), {6, 5, 197, 50}, skin::kGroup},
        {C::IDC_UPLOAD_SWITCH, ControlKind::AutoCheckBox, {}, {12, 20, 8, 8}, skin::kGroup},
        {-1, ControlKind::Static, QStringLiteral("上传速度"), {22, 20, 33, 8}, 0},
        {C::IDC_UPLOAD_EDIT,
         ControlKind::Edit,
         {},
         {57, 18, 80, 12},
         skin::kDigitsOnly | skin::kAutoHScroll},
        {C::IDC_UPLOAD_SPIN, ControlKind::UpDown, {}, {135, 17, 11, 14}, 0},
        {-1, ControlKind::Static, QStringLiteral("KB/S  (1-4096)"), {143, 20, 48, 8}, 0},
        {C::IDC_DOWNLOAD_SWITCH, ControlKind::AutoCheckBox, {}, {12, 39, 8, 8}, skin::kGroup},
        {-1, ControlKind::Static, QStringLiteral("下载速度"), {22, 39, 33, 8}, 0},
        {C::IDC_DOWNLOAD_EDIT,
         ControlKind::Edit,
         {},
         {57, 38, 80, 12},
         skin::kDigitsOnly | skin::kAutoHScroll},
        {C::IDC_DOWNLOAD_SPIN, ControlKind::UpDown, {}, {136, 37, 11, 14}, 0},
        {-1, ControlKind::Static, QStringLiteral("KB/S  (1-131072)"), {143, 41, 56, 8}, 0},
        {-1, ControlKind::GroupBox, QStringLiteral("其它设置"), {6, 58, 195, 48}, skin::kGroup},
        {C::IDC_SHUTDOWN_SWITCH, ControlKind::AutoCheckBox, {}, {20, 74, 8, 8}, skin::kGroup},
        {-1, ControlKind::Static, QStringLiteral("下载完毕自动关机"), {31, 73, 65, 8}, 0},
        {C::IDC_FEEDBACK_SWITCH,
         ControlKind::AutoCheckBox,
         QStringLiteral("开启用户反馈"),
         {20, 86, 79, 10},
         skin::kGroup},
        {C::IDC_RESTORE_DEFAULTS,
         ControlKind::PushButton,
         QStringLiteral("恢复默认"),
         {18, 112, 49, 15},
         skin::kGroup},
        {C::IDC_CONFIRM,
         ControlKind::PushButton,
         QStringLiteral("确定"),
         {80, 112, 49, 15},
         skin::kGroup},
        {skin::IDCANCEL,
         ControlKind::PushButton,
         QStringLiteral("取消"),
         {142, 113, 49, 14},
         skin::kGroup},
    };
    return t;
}

}  // namespace

CtwSettings::CtwSettings(const DownloadSettings& settings, SettingsStore& store,
                         QWidget* mainWindow)
    : skin::Dialog(SettingsTemplate(), mainWindow), settings_(settings), store_(store) {}

// Ties the two edit fields to their members for both directions of UpdateData(): true reads the
// fields into the members, false writes the members into the fields.
void CtwSettings::DoDataExchange(skin::DataExchange& exchange) {
    exchange.Int(IDC_UPLOAD_EDIT, uploadValue_);
    exchange.Int(IDC_DOWNLOAD_EDIT, downloadValue_);
}

bool CtwSettings::OnInitDialog() {
    skin::Dialog::OnInitDialog();
    setWindowTitle(QStringLiteral("设置"));
    // The length limits count digits, not size: four digits still admit 9999 for the upload, which
    // Confirm() lowers to 4096.
    LimitText(IDC_DOWNLOAD_EDIT, 6);
    LimitText(IDC_UPLOAD_EDIT, 4);
    if (parentWidget() != nullptr) {
        setWindowIcon(parentWidget()->windowIcon());
    }
    // Everything starts from off and zero, and the stored settings are laid over that further
    // down.
    CheckDlgButton(IDC_UPLOAD_SWITCH, false);
    CheckDlgButton(IDC_DOWNLOAD_SWITCH, false);
    CheckDlgButton(IDC_SHUTDOWN_SWITCH, false);
    uploadValue_ = 0;
    downloadValue_ = 0;
    SetSpinRange(IDC_UPLOAD_SPIN, 0, 4096);
    SetSpinRange(IDC_DOWNLOAD_SPIN, 0, 4096);
    // The user cannot change this box, yet Confirm() still reads it and passes its state to the
    // store.
    EnableDlgItem(IDC_FEEDBACK_SWITCH, false);
    ShowLimit(IDC_UPLOAD_SWITCH, IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, settings_.IsUploadLimit,
              settings_.UploadLimit);
    ShowLimit(IDC_DOWNLOAD_SWITCH, IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, settings_.IsDownLoadLimit,
              settings_.DownLoadLimit);
    CheckDlgButton(IDC_SHUTDOWN_SWITCH, settings_.ShutdownWhenDone != 0);
    return true;
}

// The box must be set before MatchSwitch() runs, because that reads the box back to decide whether
// the edit field and the spinner are enabled.
void CtwSettings::ShowLimit(int switchId, int editId, int spinId, uint8_t on, uint32_t limit) {
    CheckDlgButton(switchId, on != 0);
    MatchSwitch(switchId, editId, spinId);
    // The stored limit shows even while its switch is off.
    SetDlgItemText(editId, QString::number(limit));
}

// Takes the state from the box itself, so it serves both the opening of the dialog and a click
// that has just changed the box.
void CtwSettings::MatchSwitch(int switchId, int editId, int spinId) {
    const bool on = IsDlgButtonChecked(switchId);
    EnableDlgItem(editId, on);
    EnableDlgItem(spinId, on);
}

void CtwSettings::SetSpinRange(int spinId, int lower, int upper) {
    // An id that yields no spinner is passed over without effect.
    if (auto* spin = Item<skin::UpDown>(spinId)) {
        spin->SetRange(lower, upper);
    }
}

void CtwSettings::OnCommand(int id, bool fromControl) {
    // Enter and Esc without a button behind them change nothing.
    if ((id == skin::IDCANCEL && !fromControl) || id == skin::IDOK) {
        return;
    }
    // The base class is not called from here, so an id without a case below does nothing.
    switch (id) {
        case IDC_UPLOAD_SWITCH:
            MatchSwitch(IDC_UPLOAD_SWITCH, IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN);
            break;
        case IDC_DOWNLOAD_SWITCH:
            MatchSwitch(IDC_DOWNLOAD_SWITCH, IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN);
            break;
        case IDC_RESTORE_DEFAULTS:
            RestoreDefaults();
            break;
        case IDC_CONFIRM:
            Confirm();
            break;
        // Only the cancel button gets this far, as the test above has already dropped a cancel
        // that came from no control. Settings changed in the controls are discarded.
        case skin::IDCANCEL:
            EndDialog(skin::IDCANCEL);
            break;
        default:
            break;
    }
}

// Resets the controls and the store together. The store is changed right away, so pressing cancel
// afterwards does not bring the earlier settings back.
void CtwSettings::RestoreDefaults() {
    CheckDlgButton(IDC_UPLOAD_SWITCH, false);
    CheckDlgButton(IDC_DOWNLOAD_SWITCH, false);
    CheckDlgButton(IDC_SHUTDOWN_SWITCH, false);
    uploadValue_ = 0;
    downloadValue_ = 0;
    SetSpinRange(IDC_UPLOAD_SPIN, 0, 9999);
    SetSpinRange(IDC_DOWNLOAD_SPIN, 0, 4000);
    // The boxes were cleared just above, so the fields and spinners that depend on them are
    // disabled here directly instead of through MatchSwitch().
    for (int id : {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN}) {
        EnableDlgItem(id, false);
    }
    CheckDlgButton(IDC_FEEDBACK_SWITCH, false);
    // Writes the two zeros set above into the edit fields; until this call only the members have
    // changed.
    UpdateData(false);
    store_.RestoreDefaultSettings();
}

void CtwSettings::Confirm() {
    // A value that is not a whole number has been reported and keeps its field's old value;
    // the rest goes ahead all the same.
    UpdateData(true);
    // The switches are read once, so the same two answers govern both the stored switches and the
    // values passed after them.
    const bool uploadOn = IsDlgButtonChecked(IDC_UPLOAD_SWITCH);
    const bool downloadOn = IsDlgButtonChecked(IDC_DOWNLOAD_SWITCH);
    // Switches first: the value setters below store only what is switched on.
    store_.SetLimitSwitches(uploadOn, downloadOn);
    // With the switch on, 5000 becomes 4096 and 300 stays 300; with it off, the typed number is
    // ignored and 4096 is passed. The download line works alike with 65535, so 70000 becomes
    // 65535.
    store_.SetUploadLimit(uploadOn ? std::min(uploadValue_, kUploadCap) : kUploadCap);
    store_.SetDownloadLimit(downloadOn ? std::min(downloadValue_, kDownloadCap) : kDownloadCap);
    store_.SetShutdownWhenDone(IsDlgButtonChecked(IDC_SHUTDOWN_SWITCH));
    store_.SetUserReport(IsDlgButtonChecked(IDC_FEEDBACK_SWITCH));
    EndDialog(skin::IDOK);
}
