/*
 * Carries out a checked plan on the server's disk. The release is built in a hidden staging
 * folder, which is renamed to the release folder once its files are synced; only then are the
 * signature and the information file at the fixed address replaced. A package file that matches
 * the previous release keeps that torrent's info-hash, and any other gets a new torrent. The steps
 * share staging_, folder_ and moved_, from which Write() knows what to take back when one of them
 * fails.
 */
#include "ReleaseWriter.h"

#include <QRandomGenerator>

#include "kit/SingleFileTorrent.h"
#include "platform/AtomicFile.h"
#include "platform/DataSync.h"
#include "platform/FileOps.h"
#include "publish/CommandLine.h"
#include "publish/TorrentArchive.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// Mode 0644. kFolder adds the execute bits to make 0755, since a folder has to be searchable
// before the files in it can be opened.
constexpr fs::perms kServed =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kFolder =
    kServed | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

QString Errno(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

// The limit passed is 64 << 20, or 67,108,864 bytes; the callers read only torrents and signatures
// with it.
std::optional<std::string> ReadWhole(const fs::path& path) {
    return platform::ReadFileHead(path, 64u << 20);
}

// nginx's workers read what it serves as another user.
bool MakeServed(const fs::path& path, QString& error) {
    std::error_code failed;
    // The bits are added to those the file has, so a program keeps its execute bits; replacing the
    // mode would take them away.
    fs::permissions(path, kServed, fs::perm_options::add, failed);
    if (failed) {
        error = QStringLiteral("cannot make %1 readable: %2")
                    .arg(PathText(path), QString::fromStdString(failed.message()));
    }
    return !failed;
}

bool WriteServed(const fs::path& path, std::string_view bytes, QString& error) {
    if (!platform::WriteFileAtomically(path, bytes, 0644)) {
        error = QStringLiteral("cannot write %1").arg(PathText(path));
        return false;
    }
    return true;
}

// `from` copied (or, from an earlier release, linked) to `to`, readable by all.
bool Place(const fs::path& from, const fs::path& to, bool link, QString& error) {
    // Both calls report 0 for success or an errno value, which Errno() turns into text.
    const int failed =
        link ? platform::LinkOrCopyExclusive(from, to) : platform::CopyFileExclusive(from, to);
    if (failed != 0) {
        error = QStringLiteral("cannot copy %1 to %2: %3")
                    .arg(PathText(from), PathText(to), Errno(failed));
        return false;
    }
    return MakeServed(to, error);
}

}  // namespace

// Nothing touches the disk yet. The signer gets the plan's id and time, so all signatures of the
// release name the same two.
ReleaseWriter::ReleaseWriter(const ReleasePlan& plan)
    : plan_(plan),
      signer_(plan.key, plan.product.name(), plan.id, plan.time),
      folder_(plan.layout.releaseFolder(plan.id)) {}

bool ReleaseWriter::Write(QString& error) {
    std::error_code failed;
    fs::create_directories(plan_.layout.releases(), failed);
    const std::string suffix =
        QString::number(QRandomGenerator::global()->generate(), 16).toStdString();
    // The leading dot marks the folder as a release still being written, and the random suffix
    // keeps it apart from another run's or a leftover one. For id R1 the name is like
    // ".R1.partial-1a2b". It lies in releases/ itself, so the later move is a plain rename.
    staging_ = plan_.layout.releases() / ("." + plan_.id + ".partial-" + suffix);
    // create_directory also returns false, without an error, when the folder exists already, so a
    // folder this run did not make is never written into.
    if (failed || !fs::create_directory(staging_, failed) || failed) {
        error = QStringLiteral("cannot make %1: %2")
                    .arg(PathText(staging_), QString::fromStdString(failed.message()));
        return false;
    }
    bool written = true;
    for (const PlannedFile& file : plan_.files) {
        // Once a file fails, `written` stays false and the remaining steps are skipped, so `error`
        // keeps the first reason.
        written = written && StagePackageFile(file, error);
    }
    written = written && StageDownloader(error) && StageInformationFile(error) &&
              MoveIntoPlace(error) && PublishInformationFile(error);
    if (!written) {
        fs::remove_all(staging_, failed);
        if (moved_) {
            fs::remove_all(folder_, failed);
        }
        return false;
    }
    Print(QStringLiteral("published release %1 at %2/")
              .arg(QString::fromStdString(plan_.id),
                   QString::fromStdString(plan_.layout.releaseUrl(plan_.id))));
    return true;
}

// Returns the previous release's torrent with this release's web seed and trackers, or nothing
// when a new one has to be made. Those two lie outside the info dictionary, so the info-hash stays
// and peers of the earlier release remain useful. The old piece size stays too: --piece-kib has no
// effect on a kept torrent.
std::optional<std::string> ReleaseWriter::KeptTorrent(const PlannedFile& file,
                                                      const std::string& webSeed,
                                                      std::string& keptFrom) const {
    const auto previous = plan_.previous.files.find(file.name);
    if (previous == plan_.previous.files.end()) {
        return std::nullopt;
    }
    const auto torrent = ReadWhole(previous->second.torrent);
    const auto summary = torrent ? kit::ReadTorrent(*torrent) : std::nullopt;
    std::error_code failed;
    // The cheap comparisons of name, execute bit and length come first, so the file's content is
    // compared only when they all agree. `failed` is tested after file_size has set it.
    if (!summary || !summary->singleFile || summary->name != file.name ||
        summary->executable != file.executable ||
        summary->length != static_cast<int64_t>(fs::file_size(file.source, failed)) || failed ||
        !kit::FileMatchesTorrent(*torrent, file.source)) {
        return std::nullopt;
    }
    const kit::MadeTorrent kept = kit::RewrapTorrent(
        *torrent, webSeed.empty() ? std::vector<std::string>{} : std::vector{webSeed},
        plan_.trackers);
    // A torrent that cannot be rewrapped does not fail the release; the caller makes a new one.
    if (!kept.error.empty()) {
        return std::nullopt;
    }
    // Set only when the torrent is kept, so an empty keptFrom tells StagePackageFile that the
    // torrent is new.
    keptFrom = previous->second.release;
    return kept.bytes;
}

// Stages four files for each package file: for game.bin these are game.bin, game.bin.torrent,
// game.bin.zip and game.bin.zip.minisig. The signature covers the archive, which holds the
// torrent.
bool ReleaseWriter::StagePackageFile(const PlannedFile& file, QString& error) {
    const fs::path copy = Staged(file.name);
    const std::string webSeed = plan_.webSeed ? file.fileUrl : std::string();
    std::string keptFrom;
    std::optional<std::string> torrent = KeptTorrent(file, webSeed, keptFrom);
    if (torrent) {
        // The earlier release's copy is the same bytes; a link keeps one copy on the disk.
        const fs::path& earlier = plan_.previous.files.at(file.name).file;
        if (!Place(fs::exists(earlier) ? earlier : file.source, copy, true, error)) {
            return false;
        }
    } else {
        if (!Place(file.source, copy, false, error)) {
            return false;
        }
        // The torrent is made from the staged copy and not from the publisher's file, so it
        // describes the bytes that will be served even if the source changes meanwhile.
        kit::TorrentRecipe recipe{copy, plan_.pieceSize, {}, plan_.trackers};
        if (!webSeed.empty()) {
            recipe.webSeeds.push_back(webSeed);
        }
        const kit::MadeTorrent made = kit::MakeSingleFileTorrent(recipe);
        if (!made.error.empty()) {
            error = QStringLiteral("cannot make the torrent of %1: %2")
                        .arg(QString::fromStdString(file.name), QString::fromStdString(made.error));
            return false;
        }
        torrent = made.bytes;
    }
    // Kept or new, the torrent is read back: this gives the info-hash to print and shows that the
    // bytes parse.
    const auto summary = kit::ReadTorrent(*torrent);
    const std::string archive = file.name + ".zip";
    if (!summary || !WriteServed(Staged(file.name + ".torrent"), *torrent, error) ||
        !WriteTorrentArchive(Staged(archive), file.name + ".torrent", *torrent, error) ||
        !MakeServed(Staged(archive), error) ||
        !signer_.Sign(Staged(archive), archive, std::nullopt, error)) {
        // A torrent that does not parse leaves `error` empty, so a general reason is filled in.
        if (error.isEmpty()) {
            error = QStringLiteral("cannot write the files of %1")
                        .arg(QString::fromStdString(file.name));
        }
        return false;
    }
    Print(QStringLiteral("torrent %1 %2 (%3)")
              .arg(QString::fromStdString(summary->infoHash), QString::fromStdString(file.name),
                   keptFrom.empty() ? QStringLiteral("new")
                                    : QStringLiteral("unchanged since release %1: the same torrent")
                                          .arg(QString::fromStdString(keptFrom))));
    return true;
}

bool ReleaseWriter::StageDownloader(QString& error) {
    if (!plan_.downloader) {
        return true;
    }
    const PlannedDownloader& downloader = *plan_.downloader;
    const fs::path copy = Staged(downloader.name);
    // A kept program is linked and a new one copied. Both are signed afresh, because the trusted
    // comment names the release and the time, and the earlier signature names the old ones.
    if (!Place(downloader.source, copy, !downloader.carriedFrom.empty(), error) ||
        !signer_.Sign(copy, downloader.name, downloader.version, error)) {
        return false;
    }
    Print(QStringLiteral("downloader %1 version %2%3")
              .arg(QString::fromStdString(downloader.url),
                   QString::fromStdString(downloader.version),
                   downloader.carriedFrom.empty()
                       ? QString()
                       : QStringLiteral(" (kept from release %1)")
                             .arg(QString::fromStdString(downloader.carriedFrom))));
    return true;
}

// PublishInformationFile later reads this signature back from the release folder, so this step has
// to come before the move.
bool ReleaseWriter::StageInformationFile(QString& error) {
    const fs::path copy = Staged(plan_.layout.infoName());
    return WriteServed(copy, plan_.infoText, error) &&
           signer_.Sign(copy, plan_.layout.infoName(), std::nullopt, error);
}

bool ReleaseWriter::MoveIntoPlace(QString& error) {
    std::error_code failed;
    // Everything is on the disk before the information file can name it.
    for (const auto& entry : fs::directory_iterator(staging_, failed)) {
        if (const std::error_code unsynced = platform::SyncFileData(entry.path())) {
            error = QStringLiteral("cannot sync %1: %2")
                        .arg(PathText(entry.path()), QString::fromStdString(unsynced.message()));
            return false;
        }
    }
    // The mode is set before the rename, so the folder is already readable when it appears under
    // its final name.
    fs::permissions(staging_, kFolder, failed);
    if (!failed) {
        fs::rename(staging_, folder_, failed);
    }
    if (failed) {
        error = QStringLiteral("cannot move the release into %1: %2")
                    .arg(PathText(folder_), QString::fromStdString(failed.message()));
        return false;
    }
    // Set only after the rename has succeeded. Write() deletes folder_ when this is true, so
    // setting it earlier could delete a folder that this run did not put there.
    moved_ = true;
    platform::SyncFolderOf(folder_);
    return true;
}

bool ReleaseWriter::PublishInformationFile(QString& error) {
    const fs::path info = plan_.layout.infoFile();
    const fs::path signature = SignatureOf(info);
    std::error_code failed;
    // The fixed address may lie in a folder of its own that the first release still has to create.
    fs::create_directories(info.parent_path(), failed);
    // The signature made for the release's copy serves here too, because both places hold the same
    // plan_.infoText. The old signature has to be read before the next step overwrites it.
    const auto newSignature = ReadWhole(SignatureOf(folder_ / plan_.layout.infoName()));
    const auto oldSignature = ReadWhole(signature);
    if (failed || !newSignature || !WriteServed(signature, *newSignature, error)) {
        error = QStringLiteral("cannot write %1").arg(PathText(signature));
        return false;
    }
    // This write makes the release the current one, so it comes after everything the text refers
    // to is in place.
    if (!WriteServed(info, plan_.infoText, error)) {
        // The old signature goes back with the old file, so that the two stay one pair.
        if (oldSignature) {
            platform::WriteFileAtomically(signature, *oldSignature, 0644);
        } else {
            // Without an old signature there is none to put back, so the new one is removed and
            // does not stay behind alone.
            fs::remove(signature, failed);
        }
        return false;
    }
    Print(QStringLiteral("information file %1 (release %2, signed at %3)")
              .arg(QString::fromStdString(plan_.layout.infoUrl()), QString::fromStdString(plan_.id),
                   QString::number(plan_.time)));
    return true;
}

}  // namespace publish
