#pragma once

#include <QString>

#include <filesystem>
#include <string>

#include "publish/ReleasePlan.h"
#include "publish/ReleaseSigner.h"

namespace publish {

// Writes a planned release so that players never see half of it: the release folder is made
// whole in a hidden folder beside the others (each package file, its torrent, the archive
// holding the torrent, the downloader, a copy of the information file, every signature) and
// moved into place in one step; only then are the information file's signature and the
// information file itself replaced, each atomically. A file unchanged since the release the
// information file listed keeps its torrent (the same info-hash), so players' resume data still
// serve. Prints a line for what it wrote; on a failure nothing of the release is left.
class ReleaseWriter {
  public:
    explicit ReleaseWriter(const ReleasePlan& plan);

    bool Write(QString& error);

  private:
    bool StagePackageFile(const PlannedFile& file, QString& error);
    // The torrent of an unchanged file, rewrapped, or nothing when it changed.
    std::optional<std::string> KeptTorrent(const PlannedFile& file, const std::string& webSeed,
                                           std::string& keptFrom) const;
    bool StageDownloader(QString& error);
    bool StageInformationFile(QString& error);
    bool MoveIntoPlace(QString& error);
    bool PublishInformationFile(QString& error);

    std::filesystem::path Staged(const std::string& name) const { return staging_ / name; }

    const ReleasePlan& plan_;
    ReleaseSigner signer_;
    std::filesystem::path staging_;
    std::filesystem::path folder_;  // the release's folder once in place
    bool moved_ = false;
};

}  // namespace publish
