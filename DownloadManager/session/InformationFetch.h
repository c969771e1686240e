#pragma once

#include <QString>

#include <optional>

#include "net/HttpFetch.h"
#include "net/InformationFile.h"
#include "net/ReleaseTrust.h"

namespace session {

// The information file as the preparation takes it: its file list and its accepted release.
struct Information {
    DownloadFileList files;
    AcceptedRelease release;
};

// Fetches the downloader-information file, checks its signature and reads the file list from it;
// nothing when the file could not be had or was refused. The release it was accepted as becomes
// the newest one kept (it counts for the next starts). Touches nothing of the session: it may run
// on any thread.
std::optional<Information> FetchInformation(const QString& configureFileDownloadUrl,
                                            const ReleaseTrust& trust, const FetchPolicy& policy);

}  // namespace session
