#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// Value types, numbered as the registry numbers them.
enum class RegistryType : uint32_t {
    String = 1,  // REG_SZ: UTF-16LE text
    Binary = 3,  // REG_BINARY
    Dword = 4,   // REG_DWORD: 32-bit little-endian
};

enum class KeyDisposition { CreatedNewKey, OpenedExistingKey };

struct RegistryValue {
    RegistryType type = RegistryType::Binary;
    std::vector<uint8_t> bytes;
};

// One key of the per-user settings store. A key path such as "Software\Maker\Product" is a folder
// under the config home (Software/Maker/Product); the key's values live in one file in it, which
// every write replaces atomically. A file that is unreadable, damaged or not ours reads as a key
// without values. Folders are created 0700, value files 0600.
class RegistryKey {
  public:
    // Opens the key into `key`, creating it and its parents when missing. EINVAL for a path
    // RegistryKeyFolder() refuses.
    static std::error_code Create(const QString& path, std::optional<RegistryKey>& key,
                                  KeyDisposition* disposition = nullptr);

    // Opens the key only when it exists (ENOENT otherwise).
    static std::error_code Open(const QString& path, std::optional<RegistryKey>& key);

    // Copies the value's bytes into `data` when they fit in `*size` bytes and sets `*size` to
    // their count. A missing value (ENOENT) or one that does not fit (EMSGSIZE) leaves `data`
    // untouched.
    std::error_code Query(std::string_view name, RegistryType* type, void* data,
                          uint32_t* size) const;

    // The value; nothing when it is missing (a damaged values file has no values).
    std::optional<RegistryValue> Query(std::string_view name) const;

    // Stores the value, replacing the values file in one step. Temporary files that killed
    // writers left in the key's folder go with it.
    std::error_code Set(std::string_view name, RegistryType type, const void* data, uint32_t size);

    const std::filesystem::path& folder() const { return folder_; }

    // The name of the file that holds a key's values inside its folder.
    static constexpr std::string_view kValuesFileName = ".values";

  private:
    explicit RegistryKey(std::filesystem::path folder) : folder_(std::move(folder)) {}

    using Values = std::map<std::string, RegistryValue, std::less<>>;
    Values ReadValues() const;

    std::filesystem::path folder_;
};

// The folder of a key path under the config home; nothing when a part of the path is empty,
// "." or "..", holds a "/" or is the values file's name.
std::optional<std::filesystem::path> RegistryKeyFolder(const QString& path);

// The on-disk form of a key's values, exposed for tests of damaged files.
std::string EncodeRegistryValues(const std::map<std::string, RegistryValue, std::less<>>& values);
std::optional<std::map<std::string, RegistryValue, std::less<>>> DecodeRegistryValues(
    std::string_view file);

}  // namespace platform
