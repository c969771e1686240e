#include "InformationFetch.h"

#include <glog/logging.h>

#include "config/ReleaseRecord.h"
#include "platform/TextCodec.h"

namespace session {

std::optional<Information> FetchInformation(const QString& configureFileDownloadUrl,
                                            const ReleaseTrust& trust, const FetchPolicy& policy) {
    const std::string path = info_file_path(configureFileDownloadUrl);
    const uint32_t result = http_fetch_with_policy(wide_to_ansi(configureFileDownloadUrl), path,
                                                   WithMaxBytes(policy, kInformationFileMaxBytes));
    if (result != 0) {
        // A stop is the program closing, not a failed download.
        LOG_IF(ERROR, result != FETCH_ERR_CANCELLED) << "Download Failed!";
        return std::nullopt;
    }
    const auto release = AcceptInformationFile(trust, wide_to_ansi(configureFileDownloadUrl), path,
                                               policy, UnixNow());
    if (!release) {
        return std::nullopt;
    }
    if (!release->id.empty()) {
        ReleaseRecord(trust.registryKey).AcceptRelease(release->time, release->id);
    }
    Information information{{}, *release};
    fill_file_list(read_info_text(path), information.files);
    return information;
}

}  // namespace session
