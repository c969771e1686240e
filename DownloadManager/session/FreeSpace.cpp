/*
 * Looks up the free bytes of a path's volume; the platform call returns true on failure, which
 * becomes 0.
 */
#include "FreeSpace.h"

#include <QDir>
#include <QFile>

#include "platform/DiskSpace.h"

namespace session {

uint64_t GetFreeBytes(const QString& path) {
    if (!QDir::isAbsolutePath(path)) {
        return 0;
    }
    uint64_t freeBytes = 0;
    if (platform::VolumeFreeBytes(QFile::encodeName(path).toStdString(), freeBytes)) {
        return 0;
    }
    return freeBytes;
}

}  // namespace session
