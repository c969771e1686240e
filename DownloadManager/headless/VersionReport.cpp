/*
 * Runs the version check and turns its outcome into calls on the host, with an empty handover on
 * every path.
 */
#include "VersionReport.h"

#include "net/SelfUpdate.h"

namespace headless {

std::optional<Handover> ReportOnlyVersionCheck(
    UpdateHost& host,
    const std::function<void(const QString& version, const QString& address)>& newer) {
    const DownloaderVersion checked = CheckDownloaderVersion(host);
    switch (checked.outcome) {
        case DownloaderVersion::Outcome::Stopped:
            return std::nullopt;  // the program is closing
        case DownloaderVersion::Outcome::FetchFailed:
            host.UpdateCheckFailed();
            return std::nullopt;
        case DownloaderVersion::Outcome::Newer:
            newer(checked.serverVersion, checked.updateAddress);
            break;
        case DownloaderVersion::Outcome::Current:
            break;
    }
    // Reached for Newer and Current alike, after `newer` has returned; a stopped or failed check
    // has left above and never readies the session.
    host.OnSessionReady();
    return std::nullopt;
}

}  // namespace headless
