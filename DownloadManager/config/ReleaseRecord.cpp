/*
 * Keeps the release and update history as registry values under the product's "\Release" sub-key.
 * Each method that reads or writes opens the key afresh, so the object itself holds only the path.
 * Readers do not create the key and report a missing one as no value or empty text; writers create
 * it when needed.
 */
#include "ReleaseRecord.h"

#include <array>
#include <vector>

#include "platform/RegistryKey.h"

using platform::RegistryKey;
using platform::RegistryType;

namespace {

constexpr const char* kReleaseTime = "ReleaseTime";
constexpr const char* kReleaseId = "ReleaseId";
constexpr const char* kUpdateVersion = "UpdateVersion";
constexpr const char* kUpdateTime = "UpdateTime";
constexpr const char* kCameUp = "CameUp";

// The result stays empty unless Create or Open fills it, so callers test the optional instead of a
// status.
std::optional<RegistryKey> OpenKey(const QString& path, bool create) {
    std::optional<RegistryKey> key;
    if (create) {
        RegistryKey::Create(path, key);
    } else {
        RegistryKey::Open(path, key);
    }
    return key;
}

// Integers are 8 bytes little-endian (REG_BINARY); texts are narrow bytes (REG_BINARY too, as
// they are ASCII identifiers and versions).
std::optional<int64_t> ReadNumber(const RegistryKey& key, const char* name) {
    const auto value = key.Query(name);
    // Another type or length counts as missing, which also keeps the loop below within the bytes
    // it was given.
    if (!value || value->type != RegistryType::Binary || value->bytes.size() != 8) {
        return std::nullopt;
    }
    uint64_t number = 0;
    for (size_t i = 0; i < 8; ++i) {
        // Widened to 64 bits before shifting, as shifts reach 56. Stored bytes 2C 01 followed by
        // six zeros give 0x2C + (0x01 << 8) = 300.
        number |= uint64_t{value->bytes[i]} << (8 * i);
    }
    return static_cast<int64_t>(number);
}

void WriteNumber(RegistryKey& key, const char* name, int64_t number) {
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 8; ++i) {
        // Shifting the unsigned form writes a negative number as its two's complement bytes, which
        // ReadNumber turns back into the same value.
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i));
    }
    key.Set(name, RegistryType::Binary, bytes.data(), 8);
}

std::string ReadText(const RegistryKey& key, const char* name) {
    const auto value = key.Query(name);
    if (!value || value->type != RegistryType::Binary) {
        return {};
    }
    return std::string(value->bytes.begin(), value->bytes.end());
}

void WriteText(RegistryKey& key, const char* name, const std::string& text) {
    key.Set(name, RegistryType::Binary, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

ReleaseRecord::ReleaseRecord(QString productRegistryKey)
    : key_(std::move(productRegistryKey) + QStringLiteral("\\Release")) {}

std::optional<int64_t> ReleaseRecord::NewestReleaseTime() const {
    const auto key = OpenKey(key_, false);
    return key ? ReadNumber(*key, kReleaseTime) : std::nullopt;
}

std::string ReleaseRecord::ReleaseId() const {
    const auto key = OpenKey(key_, false);
    return key ? ReadText(*key, kReleaseId) : std::string();
}

void ReleaseRecord::AcceptRelease(int64_t time, const std::string& id) const {
    auto key = OpenKey(key_, true);
    if (!key) {
        return;
    }
    const auto kept = ReadNumber(*key, kReleaseTime);
    // An equal time keeps the id already stored: with 1000 kept, 1000 is ignored and 1001 replaces
    // both values. When no time is kept, whatever comes first is taken.
    if (kept && *kept >= time) {
        return;
    }
    WriteNumber(*key, kReleaseTime, time);
    WriteText(*key, kReleaseId, id);
}

std::optional<ReleaseRecord::Update> ReleaseRecord::LastUpdate() const {
    const auto key = OpenKey(key_, false);
    if (!key) {
        return std::nullopt;
    }
    const auto time = ReadNumber(*key, kUpdateTime);
    // The time decides whether there is a record at all; a missing version only gives empty text.
    if (!time) {
        return std::nullopt;
    }
    return Update{ReadText(*key, kUpdateVersion), *time};
}

void ReleaseRecord::RecordUpdate(const std::string& version, int64_t time) const {
    if (auto key = OpenKey(key_, true)) {
        // With the time written last, a first record cut short after the version still reads as no
        // update in LastUpdate.
        WriteText(*key, kUpdateVersion, version);
        WriteNumber(*key, kUpdateTime, time);
    }
}

std::optional<int64_t> ReleaseRecord::CameUp() const {
    const auto key = OpenKey(key_, false);
    return key ? ReadNumber(*key, kCameUp) : std::nullopt;
}

void ReleaseRecord::ConfirmCameUp(int64_t processId) const {
    if (auto key = OpenKey(key_, true)) {
        WriteNumber(*key, kCameUp, processId);
    }
}

void ReleaseRecord::ClearCameUp() const {
    if (auto key = OpenKey(key_, true)) {
        // Stores 0 instead of removing the value, so CameUp then returns 0 and not an empty
        // optional. Code waiting for a program has to compare process ids, not test for presence.
        WriteNumber(*key, kCameUp, 0);
    }
}
