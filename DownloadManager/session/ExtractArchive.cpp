/*
 * Unpacks a ZIP archive under a root folder in two passes. The first reads and checks the entries'
 * names, types and sizes, so a refused entry stops the run before any entry is written. The second
 * walks the entries in the same order, makes their folders and writes each file through a
 * temporary one that is renamed into place. The declared sizes checked first are enforced again on
 * the bytes that really come out.
 */
#include "ExtractArchive.h"

#include <unzip.h>
#include <QDateTime>
#include <QStringList>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/CreateFolder.h"
#include "platform/FileOps.h"
#include "platform/TextCodec.h"

namespace session {
namespace {

namespace fs = std::filesystem;

constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kEncryptedFlag = 1u << 0;
constexpr uLong kUnixHost = 3;
constexpr uLong kUnixTypeMask = 0170000;
constexpr uLong kUnixRegular = 0100000;
constexpr uLong kUnixFolder = 0040000;
constexpr uLong kDosFolderAttribute = 0x10;

struct ArchiveClose {
    void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveClose>;

// One entry as checked before anything is written.
struct Entry {
    QStringList parts;  // the relative path, folder by folder
    bool folder = false;
    uint64_t size = 0;
    QDateTime modified;
};

QString DecodeName(const std::string& raw, uLong flag) {
    // Without the UTF-8 flag the name's encoding is not stated, and it is decoded as ANSI text.
    return (flag & kUtf8NameFlag) != 0 ? QString::fromUtf8(raw.data(), qsizetype(raw.size()))
                                       : ansi_to_wide(raw.c_str());
}

// The relative path of a name; nothing for a name that is absolute, starts with a drive letter
// or climbs out with "..".
std::optional<QStringList> RelativeParts(const QString& name) {
    if (name.isEmpty() || name.front() == u'/' || name.front() == u'\\') {
        return std::nullopt;
    }
    QStringList parts;
    // Backslashes count as separators, and empty or "." parts drop out: "a\.\b//c" gives a, b, c.
    // A colon is refused only in the first part kept, so "C:/x" fails and "a/b:c" passes.
    for (const QString& part : QString(name).replace(u'\\', u'/').split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..") || (parts.isEmpty() && part.contains(u':'))) {
            return std::nullopt;
        }
        parts.append(part);
    }
    return parts;
}

// A regular file or a folder; links, devices and pipes are refused.
std::optional<bool> IsFolderEntry(const unz_file_info64& info, const QString& name) {
    const bool namedFolder = name.endsWith(u'/') || name.endsWith(u'\\');
    // The high byte of the version field names the host that made the entry. For Unix the upper 16
    // bits of the attributes hold the file mode: 0100644 masked with 0170000 leaves 0100000, a
    // regular file. A type of 0 means none was recorded, and the trailing slash alone decides.
    if ((info.version >> 8) == kUnixHost) {
        const uLong type = (info.external_fa >> 16) & kUnixTypeMask;
        if (type != 0 && type != kUnixRegular && type != kUnixFolder) {
            return std::nullopt;
        }
        return namedFolder || type == kUnixFolder;
    }
    return namedFolder || (info.external_fa & kDosFolderAttribute) != 0;
}

QDateTime LocalTime(const tm_unz& date) {
    // minizip counts months from 0 and QDate from 1, hence the added one.
    return QDateTime(QDate(int(date.tm_year), int(date.tm_mon) + 1, int(date.tm_mday)),
                     QTime(int(date.tm_hour), int(date.tm_min), int(date.tm_sec)));
}

std::optional<Entry> ReadEntry(unzFile archive) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return std::nullopt;
    }
    // The first call gave only the name's length; the second fills a buffer of that size. A name
    // with a zero byte inside is refused, since code that takes C strings would see it cut short.
    std::string raw(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK ||
        raw.find('\0') != std::string::npos || (info.flag & kEncryptedFlag) != 0) {
        return std::nullopt;
    }
    const QString name = DecodeName(raw, info.flag);
    const auto parts = RelativeParts(name);
    const auto folder = IsFolderEntry(info, name);
    // A folder entry may have no parts, as "./" does, and then stands for the root itself. A file
    // needs a last part to be its name.
    if (!parts || !folder || (!*folder && parts->isEmpty())) {
        return std::nullopt;
    }
    return Entry{*parts, *folder, info.uncompressed_size, LocalTime(info.tmu_date)};
}

// Every entry, checked; nothing when one of them or the whole would be refused.
std::optional<std::vector<Entry>> ReadEntries(unzFile archive) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK ||
        global.number_entry > ZPOS64_T{kMaxArchiveEntries}) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    uint64_t total = 0;
    for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
        if ((index == 0 ? unzGoToFirstFile(archive) : unzGoToNextFile(archive)) != UNZ_OK) {
            return std::nullopt;
        }
        auto entry = ReadEntry(archive);
        // Comparing with what is left of the limit avoids a sum that could overflow; total never
        // exceeds kMaxArchiveBytes, so the subtraction cannot wrap.
        if (!entry || entry->size > kMaxArchiveBytes - total) {
            return std::nullopt;
        }
        total += entry->size;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// An archive of no entries is its end record alone, which minizip does not find at the very
// start of a file (it reads a record at offset 0 as none).
bool IsEmptyArchive(const fs::path& archive) {
    constexpr size_t kEndRecord = 22;
    // One byte more than the longest end record with its comment is asked for, so a longer file
    // fails the size comparison below. Bytes 4 to 19 must be zero, and bytes 20 and 21 give the
    // comment's length, low byte first: 5 and 0 require a file of exactly 27 bytes.
    const auto head = platform::ReadFileHead(archive, kEndRecord + 0xFFFF + 1).value_or("");
    const auto byte = [&head](size_t at) { return static_cast<unsigned char>(head[at]); };
    return head.size() >= kEndRecord && head.compare(0, 4, "PK\x05\x06") == 0 &&
           head.find_first_not_of('\0', 4) >= 20 &&
           head.size() == kEndRecord + (byte(20) | (byte(21) << 8));
}

// Makes the folders of `parts` under `root`, each a real folder (never a link to one elsewhere).
bool MakeFolders(const fs::path& root, const QStringList& parts, qsizetype count, fs::path& out) {
    out = root;
    for (qsizetype i = 0; i < count; ++i) {
        out /= TextToPath(parts[i]);
        // Each level is checked before the next is added to it, and CreateFolder's result is true
        // on failure.
        if (!platform::IsFolder(out) && platform::CreateFolder(out)) {
            return false;
        }
    }
    return true;
}

void SetModificationTime(const fs::path& file, const QDateTime& time) {
    if (!time.isValid()) {
        return;
    }
    // The entry's local time becomes seconds since 1970 in UTC, then the file clock's own epoch. A
    // failure to set it is ignored and does not fail the extraction.
    const std::chrono::sys_seconds since1970{std::chrono::seconds(time.toSecsSinceEpoch())};
    std::error_code ignored;
    fs::last_write_time(file, std::chrono::file_clock::from_sys(since1970), ignored);
}

// The current entry's bytes into a private file beside `target`, then put in its place.
bool ExtractFile(unzFile archive, const Entry& entry, const fs::path& target, uint64_t& unpacked) {
    fs::path temporary;
    // Lying beside the target, the temporary file can be renamed over it in one step, so a
    // half-written file never appears under the final name.
    platform::UniqueFd file = platform::CreateTemporaryBeside(target, temporary);
    if (!file || unzOpenCurrentFile(archive) != UNZ_OK) {
        if (file) {
            fs::remove(temporary);
        }
        return false;
    }
    std::array<char, 1 << 16> chunk{};
    uint64_t written = 0;
    bool complete = true;
    for (;;) {
        const int got = unzReadCurrentFile(archive, chunk.data(), unsigned(chunk.size()));
        if (got == 0) {
            break;
        }
        written += got > 0 ? uint64_t(got) : 0;
        // The test for a negative result comes first, so an error code is never turned into a
        // length for WriteAll. The limits are checked before the chunk is written, so an entry
        // that unpacks to more than it declared stops there.
        if (got < 0 || written > entry.size || unpacked + written > kMaxArchiveBytes ||
            !platform::WriteAll(file.get(), std::string_view(chunk.data(), size_t(got)))) {
            complete = false;
            break;
        }
    }
    // Closing checks the CRC of an entry read to its end.
    complete = unzCloseCurrentFile(archive) == UNZ_OK && complete && written == entry.size;
    // The close comes first in the condition so that it runs even after a failure, and an error it
    // reports keeps the file from being renamed into place.
    complete = file.close() == 0 && complete;
    std::error_code error;
    if (complete) {
        // Set once writing is over, since a later write would change the time again; the rename
        // keeps it.
        SetModificationTime(temporary, entry.modified);
        fs::rename(temporary, target, error);
    }
    if (!complete || error) {
        fs::remove(temporary, error);
        return false;
    }
    unpacked += written;
    return true;
}

}  // namespace

bool ExtractArchive(const fs::path& archive, const fs::path& root) {
    platform::CreateFolder(root);
    Archive zip(unzOpen64(archive.c_str()));
    if (!zip) {
        // An archive that minizip cannot open still counts as unpacked when it is a valid one
        // without entries.
        return IsEmptyArchive(archive);
    }
    const auto entries = ReadEntries(zip.get());
    if (!entries) {
        return false;
    }
    uint64_t unpacked = 0;
    for (size_t index = 0; index < entries->size(); ++index) {
        // The same walk as in ReadEntries, so index picks the checked record of the current entry.
        // Files already put in place stay there when a later entry fails.
        if ((index == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get())) != UNZ_OK) {
            return false;
        }
        const Entry& entry = (*entries)[index];
        // For a file the last part is its name, not a folder: "a/b/c.txt" makes a and a/b, then
        // writes c.txt in the latter.
        const qsizetype folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
        fs::path parent;
        if (!MakeFolders(root, entry.parts, folders, parent) ||
            (!entry.folder &&
             !ExtractFile(zip.get(), entry, parent / TextToPath(entry.parts.back()), unpacked))) {
            return false;
        }
    }
    return true;
}

}  // namespace session
