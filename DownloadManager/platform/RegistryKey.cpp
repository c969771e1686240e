/*
 * Keeps typed, named values in one checksummed file per folder, the folder being derived from a
 * backslash-separated key path. Create and Open turn such a path into a RegistryKey, which holds
 * the folder's path and no open file, so each Query reads and decodes the file afresh. Set reads,
 * changes and rewrites the whole map under an exclusive lock on the folder, while readers take no
 * lock and rely on the file being replaced atomically. Encoder and decoder must agree on the
 * layout: magic, count, entries, then a CRC-32 of everything before it.
 */
#include "RegistryKey.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <zlib.h>
#include <QStringList>
#include <cerrno>
#include <cstring>

#include "AtomicFile.h"
#include "UniqueFd.h"
#include "UserPaths.h"

namespace platform {
namespace {

constexpr std::string_view kMagic = "TWREG01\n";
// The limits are 4 MiB for a file read, 255 bytes for a name and 1 MiB for one value's data. Set
// and the decoder both apply the last two.
constexpr size_t kMaxFileSize = 4u << 20;
constexpr size_t kMaxNameLength = 255;
constexpr uint32_t kMaxDataSize = 1u << 20;

using Values = std::map<std::string, RegistryValue, std::less<>>;

// The low byte goes first whatever the machine's own order: 0x0102 is stored as 02 01.
void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

uint32_t Crc32(std::string_view bytes) {
    return static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Reads little-endian fields from a byte string, failing once it runs past the end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool Take(size_t count, std::string_view* out) {
        // pos_ never exceeds the size, so this subtraction cannot wrap, whereas pos_ + count could
        // for a huge count.
        if (bytes_.size() - pos_ < count) {
            return false;
        }
        *out = bytes_.substr(pos_, count);
        pos_ += count;
        return true;
    }
    bool U16(uint16_t* v) { return Unsigned(2, v); }
    bool U32(uint32_t* v) { return Unsigned(4, v); }
    bool AtEnd() const { return pos_ == bytes_.size(); }

  private:
    template <typename T>
    bool Unsigned(size_t width, T* v) {
        std::string_view raw;
        if (!Take(width, &raw)) {
            return false;
        }
        *v = 0;
        // Byte i is shifted by 8 * i bits, so 02 01 gives 0x02 | 0x01 << 8 = 0x0102.
        for (size_t i = 0; i < width; ++i) {
            *v = static_cast<T>(*v | (static_cast<T>(static_cast<uint8_t>(raw[i])) << (8 * i)));
        }
        return true;
    }

    // Only a view: the bytes must outlive the reader and the pieces Take hands out.
    std::string_view bytes_;
    size_t pos_ = 0;
};

bool KnownType(uint32_t type) {
    return type == static_cast<uint32_t>(RegistryType::String) ||
           type == static_cast<uint32_t>(RegistryType::Binary) ||
           type == static_cast<uint32_t>(RegistryType::Dword);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read. The size is limited before memory is set aside for it.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) > kMaxFileSize) {
        return std::nullopt;
    }
    std::string content(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
        // A file that became shorter since fstat ends early here and is refused, not returned with
        // a tail of NULs.
        if (got <= 0) {
            return std::nullopt;
        }
        done += static_cast<size_t>(got);
    }
    return content;
}

std::error_code LastError() {
    // An errno of 0 becomes EIO, because an error_code of 0 would read as success to the caller.
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// Holds an exclusive lock on a key's folder so that two processes' read-modify-write cycles of
// the same values file do not lose each other's values.
class FolderLock {
  public:
    std::error_code Lock(const std::filesystem::path& folder) {
        // The folder is locked and not the values file, because each write puts a new file in that
        // one's place and a lock on the old file would not stop a writer that opened the new one.
        fd_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd_ || ::flock(fd_.get(), LOCK_EX) != 0) {
            return LastError();
        }
        return {};
    }
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;  // closing it releases the lock
};

// A writer killed between writing its temporary file and the rename leaves the file behind.
// Under the folder's lock no writer of ours is half-way, so every such file is stale.
void RemoveStaleTemporaries(const FolderLock& lock, const std::filesystem::path& folder) {
    // The prefix comes out as "..values." with 9 characters, so a 15-character name such as
    // "..values.a1B2c3" matches and ".values" itself does not.
    const std::string prefix = "." + std::string(RegistryKey::kValuesFileName) + ".";
    constexpr size_t kRandomPart = 6;
    std::error_code error;
    // An error while listing merely ends the clean-up; Set carries on without it.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + kRandomPart && name.starts_with(prefix)) {
            ::unlinkat(lock.fd(), name.c_str(), 0);
        }
    }
}

}  // namespace

// Each entry is name length (2 bytes), name, type (4), data size (4) and data. One Dword named "a"
// takes 2 + 1 + 4 + 4 + 4 = 15 bytes, and the file 8 + 4 + 15 + 4 = 31. Lengths are narrowed
// without a check, so names and data must already be within the limits.
std::string EncodeRegistryValues(const Values& values) {
    std::string out(kMagic);
    PutU32(out, static_cast<uint32_t>(values.size()));
    for (const auto& [name, value] : values) {
        PutU16(out, static_cast<uint16_t>(name.size()));
        out += name;
        PutU32(out, static_cast<uint32_t>(value.type));
        PutU32(out, static_cast<uint32_t>(value.bytes.size()));
        out.append(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
    }
    // The checksum is computed before PutU32 appends it, so it does not cover itself.
    PutU32(out, Crc32(out));
    return out;
}

std::optional<Values> DecodeRegistryValues(std::string_view file) {
    // The 8 bytes are the count and the checksum, which makes 16 the smallest valid size. The test
    // also keeps the subtraction below from wrapping.
    if (file.size() < kMagic.size() + 8 || file.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    std::string_view body = file.substr(0, file.size() - 4);
    Reader trailer(file.substr(body.size()));
    uint32_t crc = 0;
    if (!trailer.U32(&crc) || crc != Crc32(body)) {
        return std::nullopt;
    }
    Reader in(body.substr(kMagic.size()));
    uint32_t count = 0;
    if (!in.U32(&count)) {
        return std::nullopt;
    }
    Values values;
    // The count is used only to end the loop and never to reserve memory, so one that is too large
    // fails at the first missing field.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t nameLength = 0;
        uint32_t type = 0;
        uint32_t size = 0;
        std::string_view name;
        std::string_view data;
        // The order matters: each length is read and held against its limit before it is used to
        // take bytes.
        if (!in.U16(&nameLength) || nameLength > kMaxNameLength || !in.Take(nameLength, &name) ||
            !in.U32(&type) || !KnownType(type) || !in.U32(&size) || size > kMaxDataSize ||
            !in.Take(size, &data)) {
            return std::nullopt;
        }
        RegistryValue value{static_cast<RegistryType>(type),
                            std::vector<uint8_t>(data.begin(), data.end())};
        // A name that occurs twice makes the whole file invalid; neither entry is preferred.
        if (!values.emplace(std::string(name), std::move(value)).second) {
            return std::nullopt;
        }
    }
    // Bytes left over mean that the count and the entries disagree.
    if (!in.AtEnd()) {
        return std::nullopt;
    }
    return values;
}

std::optional<std::filesystem::path> RegistryKeyFolder(const QString& path) {
    std::filesystem::path folder = ConfigHome();
    // split keeps empty parts, so an empty path and a leading, trailing or doubled backslash are
    // refused below.
    for (const QString& part : path.split(QLatin1Char('\\'))) {
        const std::string name = part.toStdString();
        // A subkey named like the values file would collide with its parent's file. A part
        // starting with "/" would replace the whole path when appended, and a NUL would cut it
        // short in system calls.
        if (name.empty() || name == "." || name == ".." || name == RegistryKey::kValuesFileName ||
            name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        folder /= name;
    }
    return folder;
}

std::error_code RegistryKey::Create(const QString& path, std::optional<RegistryKey>& key,
                                    KeyDisposition* disposition) {
    auto folder = RegistryKeyFolder(path);
    if (!folder) {
        return make_error_code(std::errc::invalid_argument);
    }
    struct stat info {};
    // Any failure of stat counts as missing here; CreatePrivateFolder's error is then what the
    // caller gets.
    const bool existed = ::stat(folder->c_str(), &info) == 0;
    if (existed && !S_ISDIR(info.st_mode)) {
        return make_error_code(std::errc::not_a_directory);
    }
    if (!existed) {
        if (auto error = CreatePrivateFolder(*folder)) {
            return error;
        }
    }
    if (disposition != nullptr) {
        *disposition = existed ? KeyDisposition::OpenedExistingKey : KeyDisposition::CreatedNewKey;
    }
    // Assigned only on success, so a failed call leaves the caller's key as it was.
    key = RegistryKey(std::move(*folder));
    return {};
}

std::error_code RegistryKey::Open(const QString& path, std::optional<RegistryKey>& key) {
    auto folder = RegistryKeyFolder(path);
    if (!folder) {
        return make_error_code(std::errc::invalid_argument);
    }
    struct stat info {};
    // The errno of stat is passed on, so a missing folder is told apart from one that may not be
    // reached.
    if (::stat(folder->c_str(), &info) != 0) {
        return LastError();
    }
    if (!S_ISDIR(info.st_mode)) {
        return make_error_code(std::errc::not_a_directory);
    }
    key = RegistryKey(std::move(*folder));
    return {};
}

RegistryKey::Values RegistryKey::ReadValues() const {
    auto file = ReadWholeFile(folder_ / kValuesFileName);
    if (!file) {
        return {};
    }
    auto values = DecodeRegistryValues(*file);
    return values ? std::move(*values) : Values{};
}

std::optional<RegistryValue> RegistryKey::Query(std::string_view name) const {
    Values values = ReadValues();
    // The map's std::less<> lets it compare a string_view directly, without building a
    // std::string.
    auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return std::move(found->second);
}

std::error_code RegistryKey::Query(std::string_view name, RegistryType* type, void* data,
                                   uint32_t* size) const {
    if (size == nullptr) {
        return make_error_code(std::errc::invalid_argument);
    }
    auto value = Query(name);
    if (!value) {
        return make_error_code(std::errc::no_such_file_or_directory);
    }
    // On entry *size is the room in data. It stays unchanged on this failure, so the caller does
    // not learn the size needed.
    if (value->bytes.size() > *size) {
        return make_error_code(std::errc::message_size);
    }
    if (type != nullptr) {
        *type = value->type;
    }
    // With a null data the caller gets just type and size, though *size must still be large enough
    // on entry. An empty vector may have a null data(), which memcpy must not be given.
    if (data != nullptr && !value->bytes.empty()) {
        std::memcpy(data, value->bytes.data(), value->bytes.size());
    }
    *size = static_cast<uint32_t>(value->bytes.size());
    return {};
}

std::error_code RegistryKey::Set(std::string_view name, RegistryType type, const void* data,
                                 uint32_t size) {
    // Null data with size 0 is allowed and stores an empty value.
    if (name.empty() || name.size() > kMaxNameLength || size > kMaxDataSize ||
        (data == nullptr && size != 0)) {
        return make_error_code(std::errc::invalid_argument);
    }
    // Held until the function returns, so that it covers the read, the change and the write
    // together.
    FolderLock lock;
    if (auto error = lock.Lock(folder_)) {
        return error;
    }
    RemoveStaleTemporaries(lock, folder_);
    Values values = ReadValues();
    const auto* bytes = static_cast<const uint8_t*>(data);
    values[std::string(name)] = RegistryValue{type, std::vector<uint8_t>(bytes, bytes + size)};
    // Cleared so that a failed write which sets no errno is reported as EIO and not as some
    // earlier call's error.
    errno = 0;
    const bool written =
        WriteFileAtomically(folder_ / kValuesFileName, EncodeRegistryValues(values), 0600);
    return written ? std::error_code() : LastError();
}

}  // namespace platform
