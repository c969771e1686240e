#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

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
    EXPECT_FALSE(RegistryKey::Open(kKey));
    KeyDisposition disposition{};
    auto created = RegistryKey::Create(kKey, &disposition);
    ASSERT_TRUE(created);
    EXPECT_EQ(KeyDisposition::CreatedNewKey, disposition);
    EXPECT_EQ(home() / "Software" / "Maker" / "Product", created->folder());
    ASSERT_TRUE(RegistryKey::Create(kKey, &disposition));
    EXPECT_EQ(KeyDisposition::OpenedExistingKey, disposition);
    EXPECT_TRUE(RegistryKey::Open(kKey));
    EXPECT_EQ(0700u, Mode(home() / "Software"));
    EXPECT_EQ(0700u, Mode(created->folder()));
}

TEST_F(RegistryKeyTest, UnusableKeyPathsAreRefused) {
    for (const char* path : {"", "Software\\..\\..\\etc", "Software\\\\X", "Software\\.", "a/b",
                             "Software\\.values"}) {
        EXPECT_FALSE(RegistryKey::Create(QString::fromLatin1(path))) << path;
    }
}

TEST_F(RegistryKeyTest, ValuesKeepTheirTypeAndBytesInAPrivateFile) {
    auto key = RegistryKey::Create(kKey);
    ASSERT_TRUE(key);
    const uint32_t dword = 0x01020304;
    const uint8_t flag = 1;
    const char16_t text[] = u"C:\\";
    ASSERT_TRUE(key->Set("Limit", RegistryType::Dword, &dword, 4));
    ASSERT_TRUE(key->Set("Flag", RegistryType::Binary, &flag, 1));
    ASSERT_TRUE(key->Set("Path", RegistryType::String, text, 6));

    auto reopened = RegistryKey::Open(kKey);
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

TEST_F(RegistryKeyTest, ValueTooLargeForTheBufferLeavesItUntouched) {
    auto key = RegistryKey::Create(kKey);
    const uint64_t wide = 0x1122334455667788ULL;
    key->Set("Wide", RegistryType::Binary, &wide, 8);
    uint32_t buffer = 7;
    uint32_t size = sizeof buffer;
    EXPECT_FALSE(key->Query("Wide", nullptr, &buffer, &size));
    EXPECT_EQ(7u, buffer);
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
        auto key = RegistryKey::Create(kKey);
        fixtures::WriteFile(key->folder() / ".values", bytes);
        EXPECT_FALSE(key->Query("Limit")) << what;
        const uint32_t dword = 9;
        ASSERT_TRUE(key->Set("Other", RegistryType::Dword, &dword, 4)) << what;
        EXPECT_EQ(9u, ReadDword(*key, "Other")) << what;
    }
}

void DieBeforeRename() {
    ::raise(SIGKILL);
}

// A writer killed after writing its temporary file but before the rename leaves the old value.
TEST_F(RegistryKeyTest, CrashBetweenWriteAndRenameKeepsTheOldValue) {
    auto key = RegistryKey::Create(kKey);
    const uint32_t oldValue = 1;
    ASSERT_TRUE(key->Set("Limit", RegistryType::Dword, &oldValue, 4));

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

    EXPECT_EQ(1u, ReadDword(*RegistryKey::Open(kKey), "Limit"));
    const uint32_t later = 3;
    ASSERT_TRUE(key->Set("Limit", RegistryType::Dword, &later, 4));
    EXPECT_EQ(3u, ReadDword(*key, "Limit"));
}

// Two processes writing different values of one key at once lose neither.
TEST_F(RegistryKeyTest, ConcurrentWritersKeepEachOthersValues) {
    ASSERT_TRUE(RegistryKey::Create(kKey));
    constexpr int kWrites = 40;
    auto writeMany = [](const char* prefix) {
        auto key = RegistryKey::Open(kKey);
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
    auto key = RegistryKey::Open(kKey);
    for (uint32_t i = 0; i < kWrites; ++i) {
        EXPECT_EQ(i, ReadDword(*key, ("child" + std::to_string(i)).c_str()));
        EXPECT_EQ(i, ReadDword(*key, ("parent" + std::to_string(i)).c_str()));
    }
}

}  // namespace
