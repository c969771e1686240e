#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ConfigHomeFixture.h"
#include "config/SettingsStore.h"
#include "config/Versions.h"
#include "platform/RegistryKey.h"
#include "platform/TextCodec.h"

using platform::RegistryKey;
using platform::RegistryType;

namespace {

const QString kBaseKey = QStringLiteral("Software\\Tarrowen\\Test");
const QString kSettingsKey = kBaseKey + QStringLiteral("\\Setting");

class SettingsStoreTest : public ConfigHomeTest {
  protected:
    SettingsStore MakeStore() {
        return SettingsStore(
            kBaseKey, settings,
            {[this](int v) { uploads.push_back(v); }, [this](int v) { downloads.push_back(v); }});
    }

    static void Write(const QString& key, const char* name, RegistryType type,
                      std::vector<uint8_t> bytes) {
        CreateKey(key)->Set(name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    static void WriteDword(const QString& key, const char* name, uint32_t v) {
        Write(key, name, RegistryType::Dword,
              {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    static std::optional<platform::RegistryValue> Stored(const QString& key, const char* name) {
        auto opened = OpenKey(key);
        return opened ? opened->Query(name) : std::nullopt;
    }
    static std::vector<uint8_t> Utf16(QStringView text) {
        std::vector<uint8_t> bytes;
        for (QChar c : text) {
            bytes.push_back(uint8_t(c.unicode()));
            bytes.push_back(uint8_t(c.unicode() >> 8));
        }
        return bytes;
    }
    bool ValuesFileExists(const QString& key) const {
        auto opened = OpenKey(key);
        return opened && std::filesystem::exists(opened->folder() / ".values");
    }

    DownloadSettings settings;
    std::vector<int> uploads;
    std::vector<int> downloads;
};

TEST_F(SettingsStoreTest, FirstLoadCreatesTheKeyAndReadsNothing) {
    settings.UploadLimit = 77;
    MakeStore().LoadSettings();
    EXPECT_TRUE(OpenKey(kSettingsKey));
    EXPECT_FALSE(ValuesFileExists(kSettingsKey));
    EXPECT_EQ(77u, settings.UploadLimit);
}

TEST_F(SettingsStoreTest, LoadReadsStoredValuesAndLeavesMissingOnes) {
    WriteDword(kSettingsKey, "UploadLimit", 300);
    Write(kSettingsKey, "IsUploadLimit", RegistryType::Binary, {1});
    Write(kSettingsKey, "DownLoadLimit", RegistryType::Binary,
          {0x10, 0x27, 0, 0});  // type unchecked
    Write(kSettingsKey, "UseP2P", RegistryType::Binary, {0});
    Write(kSettingsKey, "FileCheck", RegistryType::Binary, {0, 0, 0, 0, 0, 0, 0, 0});  // too wide
    settings.UserReport = 1;
    MakeStore().LoadSettings();
    EXPECT_EQ(300u, settings.UploadLimit);
    EXPECT_EQ(1, settings.IsUploadLimit);
    EXPECT_EQ(10000u, settings.DownLoadLimit);
    EXPECT_EQ(0, settings.IsDownLoadLimit);
    EXPECT_EQ(0, settings.UseP2P);
    EXPECT_EQ(1, settings.FileCheck);
    EXPECT_EQ(1, settings.UserReport);
}

TEST_F(SettingsStoreTest, RestoreDefaultsWritesTheDefaultsAndLiftsOnlyTheUploadLimit) {
    CreateKey(kSettingsKey);
    settings = {500, 1, 600, 1, 0, 0, 1, 1, 3};
    MakeStore().RestoreDefaultSettings();
    DownloadSettings expected;  // the defaults, with the file count kept
    expected.FileCount = 3;
    EXPECT_EQ(expected, settings);
    EXPECT_EQ(std::vector<int>{0}, uploads);
    EXPECT_TRUE(downloads.empty());
    const std::pair<const char*, std::vector<uint8_t>> written[] = {{"DownLoadLimit", {0, 0, 0, 0}},
                                                                    {"UploadLimit", {0, 0, 0, 0}},
                                                                    {"FileCheck", {1}},
                                                                    {"UseP2P", {1}},
                                                                    {"IsUploadLimit", {0}},
                                                                    {"IsDownLoadLimit", {0}},
                                                                    {"UserReport", {0}}};
    for (const auto& [name, bytes] : written) {
        auto value = Stored(kSettingsKey, name);
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(bytes, value->bytes) << name;
    }
}

TEST_F(SettingsStoreTest, RestoreDefaultsWithoutASettingsKeyWritesOnlyTheUserReport) {
    MakeStore().RestoreDefaultSettings();
    EXPECT_FALSE(Stored(kSettingsKey, "UploadLimit"));
    ASSERT_TRUE(Stored(kSettingsKey, "UserReport"));
}

TEST_F(SettingsStoreTest, LimitsReachTheKitAtOnceAndAreStoredOnlyWhileSwitchedOn) {
    const struct {
        int32_t limit;
        bool switchOn;
        int kit;
        std::optional<uint32_t> stored;
    } cases[] = {{0, true, -1, 0u},
                 {0, false, -1, std::nullopt},
                 {-5, true, -1, uint32_t(-5)},
                 {100, true, 102400, 100u},
                 {100, false, 102400, std::nullopt},
                 {3000000, true, INT_MAX, 3000000u}};
    for (const auto& c : cases) {
        for (bool upload : {true, false}) {
            CreateKey(kSettingsKey);
            settings = DownloadSettings{};
            settings.UploadLimit = settings.DownLoadLimit = 42;
            (upload ? settings.IsUploadLimit : settings.IsDownLoadLimit) = c.switchOn;
            uploads.clear();
            downloads.clear();
            auto store = MakeStore();
            upload ? store.SetUploadLimit(c.limit) : store.SetDownloadLimit(c.limit);
            const char* name = upload ? "UploadLimit" : "DownLoadLimit";
            EXPECT_EQ(std::vector<int>{c.kit}, upload ? uploads : downloads) << c.limit;
            EXPECT_TRUE((upload ? downloads : uploads).empty());
            auto value = Stored(kSettingsKey, name);
            EXPECT_EQ(c.stored.value_or(42),
                      upload ? settings.UploadLimit : settings.DownLoadLimit);
            if (c.stored) {
                ASSERT_TRUE(value) << name << " " << c.limit;
                EXPECT_EQ(4u, value->bytes.size());
                uint32_t raw = 0;
                std::memcpy(&raw, value->bytes.data(), 4);
                EXPECT_EQ(*c.stored, raw);
            } else {
                EXPECT_FALSE(value) << name << " " << c.limit;
            }
            std::filesystem::remove_all(home() / "Software");
        }
    }
}

TEST_F(SettingsStoreTest, SwitchesAreStoredAsBytes) {
    CreateKey(kSettingsKey);
    auto store = MakeStore();
    store.SetLimitSwitches(true, false);
    EXPECT_EQ(1, settings.IsUploadLimit);
    EXPECT_EQ(std::vector<uint8_t>{1}, Stored(kSettingsKey, "IsUploadLimit")->bytes);
    EXPECT_EQ(std::vector<uint8_t>{0}, Stored(kSettingsKey, "IsDownLoadLimit")->bytes);
    store.SetUserReport(true);
    EXPECT_EQ(std::vector<uint8_t>{1}, Stored(kSettingsKey, "UserReport")->bytes);
    store.SetShutdownWhenDone(true);
    EXPECT_EQ(1, settings.ShutdownWhenDone);
    EXPECT_FALSE(Stored(kSettingsKey, "ShutdownWhenDone"));
}

TEST_F(SettingsStoreTest, StoredLimitsApplyOnlyWhenSwitchedOnAndNotZero) {
    settings = {50, 1, 0, 1, 1, 1, 0, 0, 1};
    MakeStore().ApplyStoredLimits();
    EXPECT_EQ(std::vector<int>{51200}, uploads);
    EXPECT_TRUE(downloads.empty());
    settings = {50, 0, 70, 1, 1, 1, 0, 0, 1};
    uploads.clear();
    MakeStore().ApplyStoredLimits();
    EXPECT_TRUE(uploads.empty());
    EXPECT_EQ(std::vector<int>{71680}, downloads);
}

TEST_F(SettingsStoreTest, SavePathIsTrimmedAndFallsBackToTheHomeFolder) {
    const QString home = QString::fromStdString(this->home().string()) + u'/';
    const struct {
        const char* name;
        std::optional<platform::RegistryValue> stored;
        QString expected;
    } cases[] = {
        {"missing", std::nullopt, home},
        {"trimmed", platform::RegistryValue{RegistryType::String, Utf16(u"  /data/games \t")},
         QStringLiteral("/data/games")},
        {"blank only", platform::RegistryValue{RegistryType::String, Utf16(u"   ")}, home},
        {"with terminator",
         platform::RegistryValue{RegistryType::String, Utf16(QStringLiteral("/g") + QChar(0))},
         QStringLiteral("/g")},
        {"not text", platform::RegistryValue{RegistryType::Dword, {1, 0, 0, 0}}, home},
        {"260 characters", platform::RegistryValue{RegistryType::String, Utf16(QString(260, u'a'))},
         QString(260, u'a')},
        {"261 characters", platform::RegistryValue{RegistryType::String, Utf16(QString(261, u'a'))},
         home},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(this->home() / "Software");
        if (c.stored) {
            Write(kBaseKey, "DownPath", c.stored->type, c.stored->bytes);
        }
        auto store = MakeStore();
        store.LoadSavePath();
        EXPECT_EQ(c.expected, PathToText(store.SavePath())) << c.name;
    }
}

TEST_F(SettingsStoreTest, StoredSavePathCountsTwoBytesPerCharacterWithoutTerminator) {
    auto store = MakeStore();
    store.SetSavePath("/g/极光");
    store.StoreSavePath();
    auto value = Stored(kBaseKey, "DownPath");
    ASSERT_TRUE(value);
    EXPECT_EQ(RegistryType::String, value->type);
    EXPECT_EQ(Utf16(u"/g/极光"), value->bytes);
    auto reader = MakeStore();
    reader.LoadSavePath();
    EXPECT_EQ(reader.SavePath(), "/g/极光");
}

TEST_F(SettingsStoreTest, VersionCheckResetsOnFirstRunAndOnAnotherVersionOnly) {
    const struct {
        const char* name;
        std::optional<QString> stored;
        bool resets;
    } cases[] = {{"first run", std::nullopt, true},
                 {"older", QStringLiteral("1.0.0.30000"), true},
                 {"newer", QStringLiteral("99.0.0.0"), true},
                 {"same", QString::fromLatin1(kProgramVersion), false},
                 {"no dot counts as equal", QStringLiteral("7"), false}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(home() / "Software");
        CreateKey(kSettingsKey);
        if (c.stored) {
            Write(kBaseKey, "Version", RegistryType::String, Utf16(*c.stored));
        }
        settings = {500, 1, 600, 1, 0, 0, 0, 0, 1};
        uploads.clear();
        MakeStore().CheckSettingsVersion();
        EXPECT_EQ(c.resets, settings.UploadLimit == 0) << c.name;
        EXPECT_EQ(c.resets ? std::vector<int>{0} : std::vector<int>{}, uploads) << c.name;
        auto version = Stored(kBaseKey, "Version");
        ASSERT_EQ(c.resets || c.stored.has_value(), version.has_value()) << c.name;
        if (c.resets) {
            std::vector<uint8_t> expected = Utf16(QString::fromLatin1(kProgramVersion));
            expected.insert(expected.end(), {0, 0});
            EXPECT_EQ(expected, version->bytes) << c.name;
            EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}),
                      Stored(kSettingsKey, "UploadLimit")->bytes);
        }
    }
}

TEST_F(SettingsStoreTest, MainWindowTokenRoundTrips) {
    auto store = MakeStore();
    EXPECT_FALSE(store.ReadMainWindow());
    store.PublishMainWindow(0xA1B2C3D4);
    EXPECT_EQ(0xA1B2C3D4u, MakeStore().ReadMainWindow());
    EXPECT_EQ(4u, Stored(kBaseKey, "MainFrm")->bytes.size());
    EXPECT_EQ(RegistryType::Binary, Stored(kBaseKey, "MainFrm")->type);
}

}  // namespace
