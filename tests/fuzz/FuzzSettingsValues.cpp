// The settings store's values file: any bytes as a key's ".values", then every value read the
// ways the program reads them, and one written.
#include <zlib.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "config/SettingsStore.h"
#include "platform/RegistryKey.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryType;

const QString kBaseKey = QStringLiteral("Software\\Fuzz\\Product");
const QString kSettingsKey = kBaseKey + QStringLiteral("\\Setting");

fuzz::WorkFolder& ConfigHome() {
    static fuzz::WorkFolder folder("settings");
    return folder;
}

std::optional<RegistryKey> Create(const QString& path) {
    std::optional<RegistryKey> key;
    RegistryKey::Create(path, key);
    fuzz::Check(key.has_value(), "the key cannot be made");
    return key;
}

// Every value of the file by name, then each name the program asks for.
void ReadEveryValue(const RegistryKey& key, std::string_view bytes) {
    if (const auto values = platform::DecodeRegistryValues(bytes)) {
        for (const auto& [name, value] : *values) {
            const auto read = key.Query(name);
            fuzz::Check(read && read->bytes == value.bytes && read->type == value.type,
                        "a decoded value does not read back");
        }
    }
    for (const char* name : {"DownPath", "Version", "MainFrm", "UploadLimit", "UserReport"}) {
        uint8_t small[4] = {};
        uint32_t size = sizeof small;
        RegistryType type{};
        key.Query(name, &type, small, &size);
        fuzz::Check(size <= (1u << 20), "a value larger than the store allows");
    }
}

// The bytes with their last four replaced by the checksum of the rest, so that the fuzzer also
// reaches what lies behind the checksum.
std::string WithChecksum(std::string_view bytes) {
    std::string fixed(bytes);
    if (fixed.size() >= 4) {
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(fixed.data()),
                                static_cast<uInt>(fixed.size() - 4));
        for (int i = 0; i < 4; ++i) {
            fixed[fixed.size() - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
        }
    }
    return fixed;
}

void ReadAndWrite(std::string_view bytes) {
    ConfigHome().Fresh();
    auto base = Create(kBaseKey);
    auto settingsKey = Create(kSettingsKey);
    fuzz::WriteFile(base->folder() / RegistryKey::kValuesFileName, bytes);
    fuzz::WriteFile(settingsKey->folder() / RegistryKey::kValuesFileName, bytes);

    ReadEveryValue(*base, bytes);
    DownloadSettings settings;
    SettingsStore store(kBaseKey, settings, {[](int) {}, [](int) {}});
    store.LoadSettings();
    store.LoadSavePath();
    (void)store.ReadMainWindow();
    fuzz::Check(!store.SavePath().empty(), "an empty save folder");

    // One write replaces a damaged file and keeps the values of a sound one.
    const auto before = platform::DecodeRegistryValues(bytes);
    const uint8_t written[] = {1, 2, 3};
    fuzz::Check(!settingsKey->Set("Written", RegistryType::Binary, written, sizeof written),
                "a write failed");
    const auto after = settingsKey->Query("Written");
    fuzz::Check(after && after->bytes == std::vector<uint8_t>(written, written + 3),
                "the written value does not read back");
    if (before) {
        for (const auto& [name, value] : *before) {
            const auto kept = settingsKey->Query(name);
            fuzz::Check(name == "Written" || (kept && kept->bytes == value.bytes),
                        "a write lost another value");
        }
    }
    for (const auto& entry : fs::directory_iterator(settingsKey->folder())) {
        fuzz::Check(entry.path().filename() == RegistryKey::kValuesFileName,
                    "a write left a file beside the values file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_CONFIG_HOME", ConfigHome().path().c_str(), 1);
    ::setenv("HOME", ConfigHome().path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadAndWrite(bytes);
    ReadAndWrite(WithChecksum(bytes));
    return 0;
}
