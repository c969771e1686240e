/*
 * Writes and reads a ZIP that holds a single torrent, through minizip. Both directions keep the
 * minizip handle in a unique_ptr whose deleter closes it, so the early returns need no cleanup of
 * their own. Writing opens the archive, adds the entry and closes the archive, in that order.
 * Reading checks the number of entries and the declared size before it unpacks. A failure comes
 * back as a false or empty result with a short text in `error`.
 */
#include "TorrentArchive.h"

#include <unzip.h>
#include <zip.h>
#include <QDateTime>

#include <memory>

namespace publish {
namespace {

// Runs when writing stops early. The result of zipClose is dropped here, so the success path
// closes the archive itself.
struct ZipCloser {
    void operator()(zipFile file) const { zipClose(file, nullptr); }
};
struct UnzipCloser {
    void operator()(unzFile file) const { unzClose(file); }
};
using ZipHandle = std::unique_ptr<std::remove_pointer_t<zipFile>, ZipCloser>;
using UnzipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, UnzipCloser>;

zip_fileinfo EntryInfo() {
    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = static_cast<uInt>(now.time().second());
    info.tmz_date.tm_min = static_cast<uInt>(now.time().minute());
    info.tmz_date.tm_hour = static_cast<uInt>(now.time().hour());
    info.tmz_date.tm_mday = static_cast<uInt>(now.date().day());
    // Qt counts months from 1 and tm_mon from 0, so March goes in as 2. The year goes in whole.
    info.tmz_date.tm_mon = static_cast<uInt>(now.date().month() - 1);
    info.tmz_date.tm_year = static_cast<uInt>(now.date().year());
    info.external_fa = 0644u << 16;  // a regular file, readable by all
    return info;
}

}  // namespace

bool WriteTorrentArchive(const std::filesystem::path& archive, const std::string& entryName,
                         std::string_view torrent, QString& error) {
    const QString where = QString::fromStdString(archive.string());
    ZipHandle zip(zipOpen64(archive.c_str(), APPEND_STATUS_CREATE));
    if (!zip) {
        error = QStringLiteral("cannot create %1").arg(where);
        return false;
    }
    const zip_fileinfo info = EntryInfo();
    if (zipOpenNewFileInZip64(zip.get(), entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_BEST_COMPRESSION, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip.get(), torrent.data(), static_cast<unsigned>(torrent.size())) !=
            ZIP_OK ||
        zipCloseFileInZip(zip.get()) != ZIP_OK) {
        error = QStringLiteral("cannot write %1").arg(where);
        return false;
    }
    // Closing writes the ZIP's central directory, which readers need, so its result counts.
    // release() gives up the handle first, or ZipCloser would close it a second time.
    if (zipClose(zip.release(), nullptr) != ZIP_OK) {
        error = QStringLiteral("cannot finish %1").arg(where);
        return false;
    }
    return true;
}

std::optional<ArchiveEntry> ReadTorrentArchive(const std::filesystem::path& archive, QString& error,
                                               uint64_t largest) {
    UnzipHandle zip(unzOpen64(archive.c_str()));
    unz_global_info64 global{};
    if (!zip || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        error = QStringLiteral("not a ZIP archive");
        return std::nullopt;
    }
    if (global.number_entry != 1) {
        error = QStringLiteral("holds %1 entries, not one").arg(global.number_entry);
        return std::nullopt;
    }
    // minizip is offered one byte less than the buffer, so the zeroed last byte still ends a name
    // that fills it. Longer names are cut at 511 bytes.
    char name[512] = {};
    unz_file_info64 entry{};
    if (unzGoToFirstFile(zip.get()) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip.get(), &entry, name, sizeof name - 1, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
        error = QStringLiteral("its entry cannot be read");
        return std::nullopt;
    }
    // Tested before the buffer below is allocated, because the size is whatever the archive
    // declares.
    if (entry.uncompressed_size > largest) {
        error = QStringLiteral("its entry unpacks to %1 bytes").arg(entry.uncompressed_size);
        return std::nullopt;
    }
    ArchiveEntry found{name, std::string(static_cast<size_t>(entry.uncompressed_size), '\0')};
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        error = QStringLiteral("its entry cannot be opened");
        return std::nullopt;
    }
    // The count is compared with the declared size as well, so an entry that ends early or returns
    // a negative error code is refused.
    const int read = unzReadCurrentFile(zip.get(), found.bytes.data(),
                                        static_cast<unsigned>(found.bytes.size()));
    // Closing checks the entry's CRC-32.
    if (unzCloseCurrentFile(zip.get()) != UNZ_OK || read != static_cast<int>(found.bytes.size())) {
        error = QStringLiteral("its entry is damaged");
        return std::nullopt;
    }
    return found;
}

}  // namespace publish
