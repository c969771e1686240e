/*
 * Moves the user's settings between a DownloadSettings object held by reference, the registry and
 * the kit's speed limits. The save folder, version and window token lie under the base key, the
 * limits and switches under its "\Setting" sub-key. LoadSettings and SetUserReport create that
 * sub-key, while the limit and switch setters only open it, so on a new profile those store
 * nothing until one of the first two has run. ApplyStoredLimits works from memory, so LoadSettings
 * has to come before it for stored limits to reach the kit.
 */
#include "SettingsStore.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "config/Versions.h"
#include "platform/RegistryKey.h"
#include "platform/TextCodec.h"
#include "platform/UserPaths.h"

using platform::KeyDisposition;
using platform::RegistryKey;
using platform::RegistryType;

namespace {

constexpr uint32_t kSavePathMaxCharacters = 260;
constexpr uint32_t kVersionBufferBytes = 64;

// Writes the low byte first whatever the machine's byte order: "A" becomes 41 00. The terminator,
// when asked for, adds two zero bytes.
std::vector<uint8_t> Utf16LittleEndian(const QString& text, bool withTerminator) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(text.size() + 1) * 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    if (withTerminator) {
        bytes.insert(bytes.end(), {0, 0});
    }
    return bytes;
}

// Wide text from stored bytes, up to the first NUL or the end of the data.
QString FromUtf16LittleEndian(const uint8_t* bytes, uint32_t size) {
    QString text;
    // The i + 1 test drops an odd last byte instead of reading past the data.
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.append(QChar(unit));
    }
    return text;
}

// Limit in KB/s -> bytes per second for the kit; below 1 means no limit.
int KitBytesPerSecond(int32_t limit) {
    if (limit < 1) {
        return -1;
    }
    // Multiplied in 64 bits and then capped: 100 gives 102400, while 3000000 would give
    // 3072000000, beyond an int, and becomes INT_MAX.
    return static_cast<int>(std::min<int64_t>(int64_t{limit} * 1024, INT_MAX));
}

// Store failures are silent: a key that cannot be had skips the operation.
std::optional<RegistryKey> CreateKey(const QString& path, KeyDisposition* disposition = nullptr) {
    std::optional<RegistryKey> key;
    RegistryKey::Create(path, key, disposition);
    return key;
}

std::optional<RegistryKey> OpenKey(const QString& path) {
    std::optional<RegistryKey> key;
    RegistryKey::Open(path, key);
    return key;
}

template <typename T>
void QueryInto(const RegistryKey& key, const char* name, T& field) {
    // The field's own size is passed as the room available, so T has to match the width the
    // setters write: four bytes for SetDword, one for SetByte.
    uint32_t size = sizeof(T);
    key.Query(name, nullptr, &field, &size);
}

void SetDword(RegistryKey& key, const char* name, uint32_t value) {
    key.Set(name, RegistryType::Dword, &value, sizeof value);
}

void SetByte(RegistryKey& key, const char* name, uint8_t value) {
    key.Set(name, RegistryType::Binary, &value, sizeof value);
}

}  // namespace

// The settings object is kept by reference and must outlive the store. Until LoadSavePath or
// SetSavePath runs, the save folder is the default one.
SettingsStore::SettingsStore(QString productRegistryKey, DownloadSettings& settings,
                             KitSpeedLimits kit)
    : baseKey_(std::move(productRegistryKey)),
      settings_(settings),
      kit_(std::move(kit)),
      savePath_(DefaultSavePath()) {}

std::filesystem::path SettingsStore::DefaultSavePath() {
    return platform::HomeFolder() / "";  // with a trailing "/"
}

void SettingsStore::LoadSettings() {
    KeyDisposition disposition{};
    auto key = CreateKey(settingsKey(), &disposition);
    // A key that was only just created has no values to read, so the fields keep what they hold.
    // Creating it here also lets the setters that only open the key store their values later.
    if (!key || disposition != KeyDisposition::OpenedExistingKey) {
        return;
    }
    QueryInto(*key, "UploadLimit", settings_.UploadLimit);
    QueryInto(*key, "IsUploadLimit", settings_.IsUploadLimit);
    QueryInto(*key, "DownLoadLimit", settings_.DownLoadLimit);
    QueryInto(*key, "IsDownLoadLimit", settings_.IsDownLoadLimit);
    QueryInto(*key, "UseP2P", settings_.UseP2P);
    QueryInto(*key, "FileCheck", settings_.FileCheck);
    QueryInto(*key, "UserReport", settings_.UserReport);
}

void SettingsStore::RestoreDefaultSettings() {
    const uint32_t fileCount = settings_.FileCount;
    // Replaces the whole struct, so ShutdownWhenDone is cleared as well; FileCount alone is
    // carried over.
    settings_ = DownloadSettings{};
    settings_.FileCount = fileCount;
    if (auto key = OpenKey(settingsKey())) {
        SetDword(*key, "DownLoadLimit", settings_.DownLoadLimit);
        SetDword(*key, "UploadLimit", settings_.UploadLimit);
        SetByte(*key, "FileCheck", settings_.FileCheck);
        SetByte(*key, "UseP2P", settings_.UseP2P);
        SetByte(*key, "IsUploadLimit", settings_.IsUploadLimit);
        SetByte(*key, "IsDownLoadLimit", settings_.IsDownLoadLimit);
    }
    kit_.setUpload(0);
    // Unlike the block above, this creates the key when it is missing, so a reset on a new profile
    // leaves a settings key holding just UserReport.
    SetUserReport(settings_.UserReport != 0);
}

bool SettingsStore::SetUploadLimit(int32_t limit) {
    SetLimit(limit, kit_.setUpload, settings_.IsUploadLimit, settings_.UploadLimit, "UploadLimit");
    return true;
}

bool SettingsStore::SetDownloadLimit(int32_t limit) {
    SetLimit(limit, kit_.setDownload, settings_.IsDownLoadLimit, settings_.DownLoadLimit,
             "DownLoadLimit");
    return true;
}

void SettingsStore::SetLimit(int32_t limit, const std::function<void(int)>& applyToKit,
                             uint8_t switchedOn, uint32_t& field, const char* valueName) {
    // The kit gets the limit even when the switch is off, but then it is neither kept in memory
    // nor stored. With the switch off, 50 sends 51200 to the kit and leaves the field alone, so a
    // limit that should last needs SetLimitSwitches first.
    applyToKit(KitBytesPerSecond(limit));
    if (switchedOn == 0) {
        return;
    }
    // A negative limit wraps: -1 is stored as 0xFFFFFFFF, which ApplyStoredLimits casts back to -1
    // and so to no limit.
    field = static_cast<uint32_t>(limit);
    if (auto key = OpenKey(settingsKey())) {
        SetDword(*key, valueName, field);
    }
}

// Changes the flags without calling the kit. They decide whether a later SetLimit is remembered
// and which limits ApplyStoredLimits hands over.
bool SettingsStore::SetLimitSwitches(bool uploadOn, bool downloadOn) {
    settings_.IsUploadLimit = uploadOn ? 1 : 0;
    settings_.IsDownLoadLimit = downloadOn ? 1 : 0;
    if (auto key = OpenKey(settingsKey())) {
        SetByte(*key, "IsUploadLimit", settings_.IsUploadLimit);
        SetByte(*key, "IsDownLoadLimit", settings_.IsDownLoadLimit);
    }
    return true;
}

void SettingsStore::SetUserReport(bool on) {
    settings_.UserReport = on ? 1 : 0;
    if (auto key = CreateKey(settingsKey())) {
        SetByte(*key, "UserReport", settings_.UserReport);
    }
}

bool SettingsStore::SetShutdownWhenDone(bool on) {
    settings_.ShutdownWhenDone = on ? 1 : 0;
    return true;
}

void SettingsStore::ApplyStoredLimits() {
    // The stored words are read back as the signed limits the setters were given.
    if (settings_.IsUploadLimit != 0 && settings_.UploadLimit != 0) {
        kit_.setUpload(KitBytesPerSecond(static_cast<int32_t>(settings_.UploadLimit)));
    }
    if (settings_.IsDownLoadLimit != 0 && settings_.DownLoadLimit != 0) {
        kit_.setDownload(KitBytesPerSecond(static_cast<int32_t>(settings_.DownLoadLimit)));
    }
}

void SettingsStore::LoadSavePath() {
    // Starts from the current folder, so a missing, mistyped or overlong value changes nothing,
    // whereas a stored blank text selects the default folder further down.
    QString text = PathToText(savePath_);
    if (auto key = CreateKey(baseKey_)) {
        // Room for 260 characters and a terminator.
        std::vector<uint8_t> buffer((kSavePathMaxCharacters + 1) * 2, 0);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        RegistryType type{};
        // Query returns zero on success, hence the negation. It also sets size to the length of
        // the data, which bounds the conversion.
        if (!key->Query("DownPath", &type, buffer.data(), &size) && type == RegistryType::String) {
            const QString stored = FromUtf16LittleEndian(buffer.data(), size);
            // The buffer holds 261 units, so a text of 261 without a terminator can still arrive;
            // it is ignored, not cut to a different path.
            if (stored.size() <= static_cast<qsizetype>(kSavePathMaxCharacters)) {
                text = stored;
            }
        }
    }
    // The stored value is text; it becomes a path here.
    text = text.trimmed();
    savePath_ = text.isEmpty() ? DefaultSavePath() : TextToPath(text);
}

void SettingsStore::StoreSavePath() {
    if (auto key = CreateKey(baseKey_)) {
        // Stored without a terminator; LoadSavePath copes because its conversion also stops at the
        // end of the data.
        const std::vector<uint8_t> bytes = Utf16LittleEndian(PathToText(savePath_), false);
        key->Set("DownPath", RegistryType::String, bytes.data(),
                 static_cast<uint32_t>(bytes.size()));
    }
}

void SettingsStore::CheckSettingsVersion() {
    auto key = CreateKey(baseKey_);
    if (!key) {
        return;
    }
    uint8_t buffer[kVersionBufferBytes] = {};
    uint32_t size = sizeof buffer;
    const bool found = !key->Query("Version", nullptr, buffer, &size);
    const QString programVersion = QString::fromLatin1(kProgramVersion);
    // Any difference resets, upwards or downwards: 1.2 stored against a program 1.3 does, and so
    // does 1.3 against 1.2.
    if (found && compare_versions(FromUtf16LittleEndian(buffer, size), programVersion) == 0) {
        return;
    }
    // The reset comes before the new version is written, so if the program stops in between, the
    // next check still finds the old version and resets again.
    RestoreDefaultSettings();
    // Narrow text through the ANSI call: the store keeps it as wide text with its terminator.
    const std::vector<uint8_t> bytes = Utf16LittleEndian(programVersion, true);
    key->Set("Version", RegistryType::String, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void SettingsStore::PublishMainWindow(uint32_t token) {
    if (auto key = CreateKey(baseKey_)) {
        key->Set("MainFrm", RegistryType::Binary, &token, sizeof token);
    }
}

std::optional<uint32_t> SettingsStore::ReadMainWindow() const {
    // Reading creates the base key too when it is missing; the value is then absent and the result
    // is empty.
    auto key = CreateKey(baseKey_);
    if (!key) {
        return std::nullopt;
    }
    uint32_t token = 0;
    uint32_t size = sizeof token;
    if (key->Query("MainFrm", nullptr, &token, &size)) {
        return std::nullopt;
    }
    return token;
}
