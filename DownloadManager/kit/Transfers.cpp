/*
 * Copies the downloader-wide totals into a newly allocated snapshot that the caller shares
 * ownership of.
 */
#include "kit/Transfers.h"

#include <boost/make_shared.hpp>

boost::shared_ptr<tarw::downloader::detial::transfers> query_transfers(DLBT_HANDLE downloader) {
    auto snapshot = boost::make_shared<tarw::downloader::detial::transfers>();
    DownloaderInfo info;
    // A nonzero result leaves the zero defaults in place, so callers get a valid pointer either
    // way.
    if (DLBT_GetDownloaderInfo(downloader, &info) != 0) {
        return snapshot;
    }
    snapshot->total_downloaded = info.totalDownloaded;
    snapshot->total_uploaded = info.totalUploaded;
    snapshot->download_speed = info.downloadRate;
    snapshot->upload_speed = info.uploadRate;
    snapshot->progress = info.progress;
    return snapshot;
}
