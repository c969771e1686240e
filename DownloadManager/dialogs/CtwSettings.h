#pragma once

#include <cstdint>

#include "config/DownloadSettings.h"
#include "skin/Dialog.h"

class SettingsStore;

// The settings dialog (template 174): switches and values of the upload and download limits and
// the power-off switch, and a way back to the defaults. It shows `settings` (the record the
// store mirrors) when it opens and hands every change to the store, which writes it and applies
// the limits to the running kit at once. Run it with DoModal(); its result means nothing:
//     CtwSettings(settings, store, this).DoModal();
class CtwSettings : public skin::Dialog {
  public:
    CtwSettings(const DownloadSettings& settings, SettingsStore& store, QWidget* mainWindow);

    // Control ids.
    enum : int {
        IDC_UPLOAD_SWITCH = 1025,
        IDC_UPLOAD_EDIT = 1026,
        IDC_UPLOAD_SPIN = 1027,
        IDC_DOWNLOAD_SWITCH = 1019,
        IDC_DOWNLOAD_EDIT = 1021,
        IDC_DOWNLOAD_SPIN = 1022,
        IDC_SHUTDOWN_SWITCH = 1028,
        IDC_FEEDBACK_SWITCH = 1041,
        IDC_RESTORE_DEFAULTS = 1023,
        IDC_CONFIRM = 1024,
    };

  protected:
    bool OnInitDialog() override;
    void OnCommand(int id, bool fromControl) override;
    void DoDataExchange(skin::DataExchange& exchange) override;

  private:
    void ShowLimit(int switchId, int editId, int spinId, uint8_t on, uint32_t limit);
    void MatchSwitch(int switchId, int editId, int spinId);
    void SetSpinRange(int spinId, int lower, int upper);
    void RestoreDefaults();
    void Confirm();

    const DownloadSettings& settings_;
    SettingsStore& store_;
    int32_t uploadValue_ = 0;
    int32_t downloadValue_ = 0;
};
