#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "net/HttpFetch.h"
#include "net/ReleaseTrust.h"
#include "session/SharedSession.h"

namespace session {

// One run of the download worker: the files of the table one after another, each fetched as a
// ZIP archive that holds its torrent, unpacked and handed to the kit.
struct WorkerJob {
    std::shared_ptr<SharedSession> shared;
    std::filesystem::path tempFolder;  // the product's temporary folder
    std::filesystem::path saveFolder;
    FetchPolicy policy;
    ReleaseTrust trust;       // without a key, archives are taken unsigned
    AcceptedRelease release;  // the information file's: every archive must carry it
    std::stop_token closing;  // the program is closing: start nothing new
    // A file failed before its downloader existed (the position of the file); called on the
    // worker's thread, once, and then the worker ends.
    std::function<void(uint32_t)> fileFailed;
    // A file's downloader exists and its state is published; called on the worker's thread.
    std::function<void()> fileStarted;
};

// The worker's body. Runs of one session follow one another, never overlap: each begins by
// clearing what the last one left.
void DownloadFiles(const WorkerJob& job);

}  // namespace session
