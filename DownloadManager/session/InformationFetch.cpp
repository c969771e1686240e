#include "InformationFetch.h"

#include <glog/logging.h>

#include "platform/TextCodec.h"

namespace session {

std::optional<DownloadFileList> FetchInformation(const QString& configureFileDownloadUrl,
                                                 const FetchPolicy& policy) {
    const std::string path = info_file_path(configureFileDownloadUrl);
    if (http_fetch_with_policy(wide_to_ansi(configureFileDownloadUrl), path, policy) != 0) {
        LOG(ERROR) << "Download Failed!";
        return std::nullopt;
    }
    DownloadFileList files;
    fill_file_list(read_info_text(path), files);
    return files;
}

}  // namespace session
