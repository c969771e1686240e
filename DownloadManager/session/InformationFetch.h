#pragma once

#include <QString>

#include <optional>

#include "net/HttpFetch.h"
#include "net/InformationFile.h"

namespace session {

// Fetches the downloader-information file and reads the file list from it; nothing when the file
// could not be had. Touches nothing of the session: it may run on any thread.
std::optional<DownloadFileList> FetchInformation(const QString& configureFileDownloadUrl,
                                                 const FetchPolicy& policy);

}  // namespace session
