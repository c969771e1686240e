#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "config/DownloadSettings.h"
#include "config/KitSpeedLimits.h"

// The operations on the per-user settings under the product's registry key: the save folder,
// the limits and switches (in the "\Setting" sub-key), the settings version and the published
// main window. Store failures are silent: a key that cannot be opened skips the operation, a value
// that cannot be read leaves the in-memory field as it was.
class SettingsStore {
  public:
    SettingsStore(QString productRegistryKey, DownloadSettings& settings, KitSpeedLimits kit);

    // Reads the stored limits and switches, only when the settings key existed before.
    void LoadSettings();
    // Back to the defaults (keeping the file count), written to an existing settings key; lifts
    // the kit's upload limit.
    void RestoreDefaultSettings();
    // KB/s; applied to the kit at once, stored only while the matching switch is on.
    bool SetUploadLimit(int32_t limit);
    bool SetDownloadLimit(int32_t limit);
    bool SetLimitSwitches(bool uploadOn, bool downloadOn);
    void SetUserReport(bool on);
    bool SetShutdownWhenDone(bool on);
    // Hands the stored limits that are switched on to the kit.
    void ApplyStoredLimits();

    void LoadSavePath();
    void StoreSavePath();
    const std::filesystem::path& SavePath() const { return savePath_; }
    void SetSavePath(std::filesystem::path path) { savePath_ = std::move(path); }

    // Resets the settings when they were written by another program version (or never).
    void CheckSettingsVersion();

    // The running instance's main window, as a 32-bit token.
    void PublishMainWindow(uint32_t token);
    std::optional<uint32_t> ReadMainWindow() const;

    const QString& baseKey() const { return baseKey_; }
    QString settingsKey() const { return baseKey_ + QStringLiteral("\\Setting"); }

    // The save folder used when none is stored: the home folder, with a trailing "/".
    static std::filesystem::path DefaultSavePath();

  private:
    void SetLimit(int32_t limit, const std::function<void(int)>& applyToKit, uint8_t switchedOn,
                  uint32_t& field, const char* valueName);

    QString baseKey_;
    DownloadSettings& settings_;
    KitSpeedLimits kit_;
    std::filesystem::path savePath_;
};
