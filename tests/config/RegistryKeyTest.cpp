#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigHomeFixture.h"
#include "platform/AtomicFile.h"
#include "platform/RegistryKey.h"

using platform::KeyDisposition;
using platform::RegistryKey;
using platform::RegistryType;
using platform::RegistryValue;

namespace {

const QString kKey = QStringLiteral("Software\\Maker\\Product");

uint32_t ReadDword(const RegistryKey& key, const char* name) {
    uint32_t value = 0xDEADBEEF;
    uint32_t size = sizeof value;
    key.Query(name, nullptr, &value, &size);
    return value;
}

mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

using RegistryKeyTest = ConfigHomeTest;

TEST_F(RegistryKeyTest, CreateTellsNewFromExistingAndOpenNeedsAnExistingKey) {
    std::optional<RegistryKey> missing;
    EXPECT_EQ(RegistryKey::Open(kKey, missing), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(missing);
    KeyDisposition disposition{};
    auto created = CreateKey(kKey, &disposition);
    ASSERT_TRUE(created);
    EXPECT_EQ(KeyDisposition::CreatedNewKey, disposition);
    EXPECT_EQ(home() / "Software" / "Maker" / "Product", created->folder());
    ASSERT_TRUE(CreateKey(kKey, &disposition));
    EXPECT_EQ(KeyDisposition::OpenedExistingKey, disposition);
    EXPECT_TRUE(OpenKey(kKey));
    EXPECT_EQ(0700u, Mode(home() / "Software"));
    EXPECT_EQ(0700u, Mode(created->folder()));
}

TEST_F(RegistryKeyTest, UnusableKeyPathsAreRefused) {
    for (const char* path : {"", "Software\\..\\..\\etc", "Software\\\\X", "Software\\.", "a/b",
                             "Software\\.values"}) {
        std::optional<RegistryKey> key;
        EXPECT_EQ(RegistryKey::Create(QString::fromLatin1(path), key), std::errc::invalid_argument)
            << path;
        EXPECT_FALSE(key) << path;
    }
    // A file where the key's folder would be.
    fixtures::WriteFile(home() / "Software", "");
    std::optional<RegistryKey> key;
    EXPECT_EQ(RegistryKey::Create(kKey, key), std::errc::not_a_directory);
}

TEST_F(RegistryKeyTest, ValuesKeepTheirTypeAndBytesInAPrivateFile) {
    auto key = CreateKey(kKey);
    ASSERT_TRUE(key);
    const uint32_t dword = 0x01020304;
    const uint8_t flag = 1;
    const char16_t text[] = u"C:\\";
    ASSERT_FALSE(key->Set("Limit", RegistryType::Dword, &dword, 4));
    ASSERT_FALSE(key->Set("Flag", RegistryType::Binary, &flag, 1));
    ASSERT_FALSE(key->Set("Path", RegistryType::String, text, 6));
    EXPECT_EQ(key->Set("", RegistryType::Binary, &flag, 1), std::errc::invalid_argument);
    EXPECT_EQ(key->Set(std::string(256, 'n'), RegistryType::Binary, &flag, 1),
              std::errc::invalid_argument);

    auto reopened = OpenKey(kKey);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(0x01020304u, ReadDword(*reopened, "Limit"));
    auto path = reopened->Query("Path");
    ASSERT_TRUE(path);
    EXPECT_EQ(RegistryType::String, path->type);
    EXPECT_EQ((std::vector<uint8_t>{'C', 0, ':', 0, '\\', 0}), path->bytes);
    EXPECT_EQ(RegistryType::Binary, reopened->Query("Flag")->type);
    EXPECT_FALSE(reopened->Query("Missing"));
    EXPECT_EQ(0600u, Mode(key->folder() / ".values"));
}

TEST_F(RegistryKeyTest, ValueTooLargeForTheBufferOrMissingLeavesItUntouched) {
    auto key = CreateKey(kKey);
    const uint64_t wide = 0x1122334455667788ULL;
    key->Set("Wide", RegistryType::Binary, &wide, 8);
    uint32_t buffer = 7;
    uint32_t size = sizeof buffer;
    EXPECT_EQ(key->Query("Wide", nullptr, &buffer, &size), std::errc::message_size);
    EXPECT_EQ(key->Query("Missing", nullptr, &buffer, &size), std::errc::no_such_file_or_directory);
    EXPECT_EQ(7u, buffer);
    EXPECT_EQ(sizeof buffer, size);
}

// Damaged or foreign value files read as a key without values, and the next write replaces them.
TEST_F(RegistryKeyTest, DamagedFilesReadAsMissingValues) {
    std::map<std::string, RegistryValue, std::less<>> values;
    values["Limit"] = RegistryValue{RegistryType::Dword, {5, 0, 0, 0}};
    const std::string good = platform::EncodeRegistryValues(values);
    ASSERT_TRUE(platform::DecodeRegistryValues(good));

    std::string badCrc = good;
    badCrc[good.size() - 10] ^= 0x40;
    std::string trailing = good.substr(0, good.size() - 4) + "x";
    values["Limit"].type = static_cast<RegistryType>(7);  // a type that is not ours
    const std::string unknownType = platform::EncodeRegistryValues(values);
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 3)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"not ours", "Windows Registry Editor Version 5.00\r\n"},
        {"flipped bit", badCrc},
        {"extra byte", trailing + good.substr(good.size() - 4)},
        {"unknown type", unknownType},
    };
    for (const auto& [what, bytes] : damaged) {
        auto key = CreateKey(kKey);
        fixtures::WriteFile(key->folder() / ".values", bytes);
        EXPECT_FALSE(key->Query("Limit")) << what;
        const uint32_t dword = 9;
        ASSERT_FALSE(key->Set("Other", RegistryType::Dword, &dword, 4)) << what;
        EXPECT_EQ(9u, ReadDword(*key, "Other")) << what;
    }
}

void DieBeforeRename() {
    ::raise(SIGKILL);
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A writer killed after writing its temporary file but before the rename leaves the old value;
// the next write takes the temporary files such kills left with it.
TEST_F(RegistryKeyTest, CrashBetweenWriteAndRenameKeepsTheOldValueAndLeavesNothingBehind) {
    auto key = CreateKey(kKey);
    const uint32_t oldValue = 1;
    ASSERT_FALSE(key->Set("Limit", RegistryType::Dword, &oldValue, 4));
    fixtures::WriteFile(key->folder() / "..values.keep", "not one of ours: other length");
    constexpr int kKills = 3;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            platform::testing::SetBeforeRenameHook(&DieBeforeRename);
            const uint32_t newValue = 2;
            key->Set("Limit", RegistryType::Dword, &newValue, 4);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // Every write takes the leftovers of earlier kills: only the last kill's file is there.
    EXPECT_EQ(FolderEntries(key->folder()).size(), 3u);
    EXPECT_EQ(1u, ReadDword(*OpenKey(kKey), "Limit"));

    const uint32_t later = 3;
    ASSERT_FALSE(key->Set("Limit", RegistryType::Dword, &later, 4));
    EXPECT_EQ(3u, ReadDword(*key, "Limit"));
    EXPECT_EQ(FolderEntries(key->folder()), (std::vector<std::string>{"..values.keep", ".values"}));
}

// Two processes writing different values of one key at once lose neither.
TEST_F(RegistryKeyTest, ConcurrentWritersKeepEachOthersValues) {
    ASSERT_TRUE(CreateKey(kKey));
    constexpr int kWrites = 40;
    auto writeMany = [](const char* prefix) {
        auto key = OpenKey(kKey);
        for (uint32_t i = 0; i < kWrites; ++i) {
            const std::string name = prefix + std::to_string(i);
            key->Set(name, RegistryType::Dword, &i, 4);
        }
    };
    const pid_t child = ::fork();
    if (child == 0) {
        writeMany("child");
        ::_exit(0);
    }
    writeMany("parent");
    int status = 0;
    ::waitpid(child, &status, 0);
    auto key = OpenKey(kKey);
    for (uint32_t i = 0; i < kWrites; ++i) {
        EXPECT_EQ(i, ReadDword(*key, ("child" + std::to_string(i)).c_str()));
        EXPECT_EQ(i, ReadDword(*key, ("parent" + std::to_string(i)).c_str()));
    }
}

}  // namespace
