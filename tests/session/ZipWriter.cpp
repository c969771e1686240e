/*
 * Writes the entries in order through minizip, passing names, modes and flags on unchecked so that
 * tests can build unusual archives.
 */
#include "ZipWriter.h"

#include <zip.h>

bool WriteZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        return false;
    }
    bool written = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        // minizip counts months from 0, so March (3) is passed as 2.
        info.tmz_date = {uInt(entry.second), uInt(entry.minute),    uInt(entry.hour),
                         uInt(entry.day),    uInt(entry.month - 1), uInt(entry.year)};
        const bool unix = entry.unixMode != 0;
        // Unix mode bits belong in the upper 16 bits of the external attributes.
        info.external_fa = unix ? uLong(entry.unixMode) << 16 : 0;
        // The high byte names the host, 3 for Unix; the low byte 20 means ZIP 2.0.
        const uLong madeBy = unix ? (3u << 8) | 20 : 20;
        const uLong flags = entry.utf8Flag ? 1u << 11 : 0;
        // After a failure the remaining entries are skipped.
        written =
            written &&
            zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    entry.stored ? 0 : Z_DEFLATED,
                                    entry.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, flags,
                                    0) == ZIP_OK &&
            zipWriteInFileInZip(zip, entry.data.data(), unsigned(entry.data.size())) == ZIP_OK &&
            zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose comes first so that the handle is released even after a failed entry.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}
