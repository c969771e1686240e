/*
 * Creates a folder if none is there and logs failures instead of passing them on; the result of
 * CreateFolder counts as true when it failed.
 */
#include "EnsureFolder.h"

#include <glog/logging.h>
#include <QFile>

#include <exception>

#include "platform/CreateFolder.h"

namespace session {

void EnsureFolder(const QString& path) {
    try {
        const std::filesystem::path folder = QFile::encodeName(path).toStdString();
        if (!platform::IsFolder(folder) && platform::CreateFolder(folder)) {
            LOG(ERROR) << "Create Directory Failed!";
        }
    } catch (const std::exception&) {
        LOG(ERROR) << "Create Directory throw exception.";
    }
}

}  // namespace session
