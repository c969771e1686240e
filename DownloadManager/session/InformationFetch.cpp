#include "InformationFetch.h"

#include <glog/logging.h>

#include "config/ReleaseRecord.h"

namespace session {

std::optional<Information> FetchInformation(const QString& configureFileDownloadUrl,
                                            const ReleaseTrust& trust, const FetchPolicy& policy) {
    const InformationCopy copy = FetchInformationFile(configureFileDownloadUrl, trust, policy);
    // A stop is the program closing, not a failed download; a refusal is logged where it is made.
    LOG_IF(ERROR, copy.outcome == InformationCopy::Outcome::FetchFailed) << "Download Failed!";
    if (copy.outcome != InformationCopy::Outcome::Accepted) {
        return std::nullopt;
    }
    if (!copy.release.id.empty()) {
        ReleaseRecord(trust.registryKey).AcceptRelease(copy.release.time, copy.release.id);
    }
    Information information{{}, copy.release};
    FillFileList(copy.text, information.files);
    return information;
}

}  // namespace session
