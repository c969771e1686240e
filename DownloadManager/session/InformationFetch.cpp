#include "InformationFetch.h"

namespace session {

std::optional<DownloadFileList> FetchInformation(const QString& configureFileDownloadUrl,
                                                 const FetchPolicy& policy) {
    DownloadFileList files;
    if (!load_downloader_info(configureFileDownloadUrl, files, policy)) {
        return std::nullopt;
    }
    return files;
}

}  // namespace session
