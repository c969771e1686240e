// tw-publish prune: removes the releases older than the last N from a server root.
#include <chrono>

#include "publish/CommandLine.h"
#include "publish/Commands.h"
#include "publish/PublishedReleases.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

const QString kCommand = QStringLiteral("prune");

// A release being written is never this old; one that is was left by a release that died.
constexpr auto kStagingAge = std::chrono::hours(1);

const QString kUsage = QStringLiteral(
    "Usage: tw-publish prune --keep N --out SERVER_ROOT\n"
    "Removes from SERVER_ROOT/releases/ every release but the N newest (by the time their\n"
    "files were signed), and what a release that died left there more than an hour ago.\n"
    "Players still downloading a removed release lose its files: keep at least 2. Folders\n"
    "that are not releases tw-publish made are left alone.\n\n"
    "  --keep N            how many releases stay (1 or more)\n"
    "  --out SERVER_ROOT   the server's folder\n"
    "  --help              this text\n\n"
    "Exit status: 0 done, 1 a release could not be removed, 64 bad usage.\n");

// Removes the folder with all it holds. A folder that is already gone is no failure, since
// remove_all reports an error only when something could not be removed; part of the content may be
// gone even then.
bool Remove(const fs::path& folder, QString& error) {
    std::error_code failed;
    fs::remove_all(folder, failed);
    if (failed) {
        error = QStringLiteral("cannot remove %1: %2")
                    .arg(PathText(folder), QString::fromStdString(failed.message()));
    }
    return !failed;
}

// A folder whose time cannot be read counts as fresh, so in doubt it is kept: it may belong to a
// release that is being written right now.
bool Stale(const fs::path& folder) {
    std::error_code failed;
    const auto changed = fs::last_write_time(folder, failed);
    return !failed && fs::file_time_type::clock::now() - changed > kStagingAge;
}

}  // namespace

// Validates the options, scans the releases folder once and then goes through the three groups of
// that scan: releases are kept or removed by their place in the order, staging folders by their
// age, and unknown folders are only named.
int RunPrune(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption keep(QStringLiteral("keep"), {}, QStringLiteral("N"));
    const QCommandLineOption out(QStringLiteral("out"), {}, QStringLiteral("DIR"));
    parser.addOptions({keep, out});
    if (const auto status = ParseCommandLine(parser, arguments, kUsage)) {
        return *status;
    }
    bool number = false;
    // A missing, non-numeric or overflowing value leaves number false, and the lower bound of 1
    // means that the newest release always stays.
    const int count = parser.value(keep).toInt(&number);
    if (!number || count < 1) {
        return BadUsage(kCommand, QStringLiteral("--keep needs a number of 1 or more"), kUsage);
    }
    if (parser.value(out).isEmpty()) {
        return BadUsage(kCommand, QStringLiteral("--out is needed"), kUsage);
    }
    const fs::path releases = fs::path(parser.value(out).toStdString()) / "releases";
    // Tested here because the scan answers an empty result for a folder it cannot open, and a
    // mistyped --out would pass for a server with nothing to prune.
    if (!fs::is_directory(releases)) {
        return Fail(kCommand, QStringLiteral("%1 is not a folder").arg(PathText(releases)));
    }
    const ReleaseScan scan = ScanReleases(releases);
    QString error;
    int status = kExitOk;
    for (size_t index = 0; index < scan.releases.size(); ++index) {
        const PublishedRelease& release = scan.releases[index];
        const QString what = QStringLiteral("release %1 (signed at %2)")
                                 .arg(QString::fromStdString(release.id))
                                 .arg(release.time);
        // Relies on the scan giving the newest release first: with --keep 2 and five releases,
        // indexes 0 and 1 stay and 2 to 4 go. The cast is sound because count is at least 1.
        if (index < static_cast<size_t>(count)) {
            Print(QStringLiteral("kept ") + what);
        } else if (Remove(release.folder, error)) {
            Print(QStringLiteral("removed ") + what);
        } else {
            // One failure does not stop the loop; the remaining releases are still removed, and
            // the failing status is kept for the end.
            status = Fail(kCommand, error);
        }
    }
    for (const fs::path& folder : scan.staging) {
        // The age is tested first, so a young staging folder is never touched.
        if (Stale(folder) && Remove(folder, error)) {
            Print(QStringLiteral("removed %1, left by a release that did not finish")
                      .arg(PathText(folder)));
        }
    }
    for (const fs::path& folder : scan.unknown) {
        Print(QStringLiteral("left alone %1: not a release tw-publish made").arg(PathText(folder)));
    }
    return status;
}

}  // namespace publish
