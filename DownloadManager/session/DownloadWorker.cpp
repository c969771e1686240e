#include "DownloadWorker.h"

#include <glog/logging.h>
#include <QDateTime>

#include "bindings/ReportStatistics.h"
#include "platform/FileOps.h"
#include "platform/TextCodec.h"
#include "session/ExtractArchive.h"
#include "session/PackagePaths.h"

namespace session {
namespace {

// The statistics result sent right after each downloader is created.
constexpr int32_t kDownloadBegun = 3;

// The archive, fetched and, when the product signs its files, checked: signed for its name and
// for the accepted release.
bool FetchArchive(const WorkerJob& job, const QString& address,
                  const std::filesystem::path& archive) {
    const std::string url = wide_to_ansi(address);
    if (http_fetch_with_policy(url, archive, WithMaxBytes(job.policy, kArchiveFetchMaxBytes)) !=
        0) {
        return false;
    }
    if (AcceptArchive(job.trust, url, archive, job.release, job.policy)) {
        return true;
    }
    platform::RemoveFile(archive);  // never unpacked, and not kept to be taken for good later
    return false;
}

DLBT_HANDLE StartDownloader(const WorkerJob& job, const PackagePaths& paths) {
    const std::u16string torrent = PathToText(paths.torrent).toStdU16String();
    const std::u16string save = PathToText(job.saveFolder).toStdU16String();
    const std::u16string resume = PathToText(paths.resume).toStdU16String();
    return DLBT_Downloader_Initialize(torrent.c_str(), save.c_str(), resume.c_str(), 1, 0, 0, 0, 0,
                                      1, 1);
}

// Steps 2 to 7 for one file: true once its downloader exists. A file that fails is reported and
// ends the run, so the session never waits for a file that will not come.
bool StartFile(const WorkerJob& job, uint32_t position) {
    SharedSession& shared = *job.shared;
    const QString address = shared.files.list.torrent_urls[position];
    const auto paths = MakePackagePaths(address, job.tempFolder, job.saveFolder);
    if (!paths) {
        LOG(ERROR) << "File error, no '/'.";
        return false;
    }
    shared.resumePath = paths->resume;
    if (platform::FileExists(paths->torrent)) {
        platform::RemoveFile(paths->archive);
        platform::RemoveFile(paths->torrent);
    }
    if (!FetchArchive(job, address, paths->archive)) {
        LOG(ERROR) << "Download file fail.";
        return false;
    }
    if (!ExtractArchive(paths->archive, job.tempFolder)) {
        LOG(ERROR) << "Extract torrent file(" << paths->archive.string() << ") fail.";
        return false;
    }
    if (job.closing.stop_requested()) {
        return false;
    }
    const DLBT_HANDLE downloader = StartDownloader(job, *paths);
    shared.downloader = downloader;
    report_statistics(kDownloadBegun, downloader);
    if (downloader == nullptr) {
        LOG(ERROR) << "DLBT_Downloader_Initialize fail...";
        return false;
    }
    shared.freeSpaceChecked = false;
    shared.resumed = !paths->resume.empty() && platform::FileExists(paths->resume);
    // The state last: a poll that sees the file downloading finds its row and index in place.
    const int32_t row = shared.files.current_index.load();
    shared.startedMs[static_cast<size_t>(row)] = QDateTime::currentMSecsSinceEpoch();
    shared.files.target_paths[static_cast<size_t>(row)] = paths->target;
    shared.files.current_index = row + 1;
    shared.state = SESSION_DOWNLOADING;
    if (job.fileStarted) {
        job.fileStarted();
    }
    return true;
}

}  // namespace

void DownloadFiles(const WorkerJob& job) {
    SharedSession& shared = *job.shared;
    // What the last run left: it has seen its stop flag, and a signal it did not take must not
    // let this run past its first file early.
    shared.stop = 0;
    if (shared.betweenFiles) {
        shared.betweenFiles->Reset();
    }
    shared.files.current_index = 0;
    const uint32_t count = std::min<uint32_t>(shared.files.list.file_count, kFileTableEntries);
    for (uint32_t position = 0; position < count; ++position) {
        if (position >= 1) {
            if (!shared.betweenFiles) {
                return;
            }
            shared.betweenFiles->Wait();
            if (shared.stop != 0) {
                return;
            }
        }
        if (job.closing.stop_requested()) {
            return;
        }
        if (!StartFile(job, position)) {
            if (!job.closing.stop_requested()) {
                job.fileFailed(position);
            }
            return;
        }
    }
}

}  // namespace session
