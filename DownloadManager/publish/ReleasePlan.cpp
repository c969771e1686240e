/*
 * Turns a publisher's request into a ReleasePlan, or into nothing with the reason in `error`.
 * PlanRelease works in order of dependence: the product gives the information file's address, the
 * layout and release id give the files' addresses, and those give the information file's text. The
 * helpers follow two opposite conventions: a ...Problem function returns the complaint, so an
 * empty result is good, while a Plan... function returns its result, so an empty one is a refusal
 * with `error` set. The first problem found ends the planning.
 */
#include "ReleasePlan.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <set>

#include "publish/InformationText.h"
#include "publish/ReleaseSigner.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// A release without a downloader announces a version that no program is older than.
constexpr char kNoDownloaderVersion[] = "0.0.0.0";

// A file a publisher names: there, a regular file, and readable.
std::optional<QString> UnreadableProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("%1 does not exist").arg(path);
    }
    if (!info.isFile()) {
        return QStringLiteral("%1 is not a regular file").arg(path);
    }
    // Opening the file is the test itself, so whatever the system would refuse shows up now, with
    // its own reason, and not halfway through the writing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

// The last part of the path, which becomes the published name: "build/game.bin" gives "game.bin".
// Files from different folders can therefore end up with one name, which DuplicateProblem catches.
std::string Name(const QString& path) {
    return QFileInfo(path).fileName().toStdString();
}

// The quoted T and Z are literal letters, so 2 January 2025, 03:04:05 UTC gives
// "20250102T030405Z". The id has whole seconds only: a second release within the same second gets
// the same id.
std::string DefaultReleaseId(const QDateTime& now) {
    return now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
}

// Strict mode makes QUrl reject a malformed address where its tolerant mode would repair it. A
// bare host and port is refused as well, since QUrl finds no host in it without a scheme and two
// slashes.
std::optional<QString> TrackerProblem(const QString& tracker) {
    const QUrl url(tracker, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != u"http" && scheme != u"https" && scheme != u"udp")) {
        return QStringLiteral("--tracker must be an http://, https:// or udp:// address, not '%1'")
            .arg(tracker);
    }
    return std::nullopt;
}

// One to four groups of digits: "1" and "1.0.0.34309" pass, "1.0b" and "1.2.3.4.5" do not.
std::optional<QString> VersionProblem(const QString& version) {
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    if (!dotted.match(version).hasMatch()) {
        return QStringLiteral(
                   "--downloader-version must be dotted numbers such as 1.0.0.34309, "
                   "not '%1'")
            .arg(version);
    }
    return std::nullopt;
}

// The package files, in the order given, and their addresses in the release.
std::optional<std::vector<PlannedFile>> PlanFiles(const ReleaseRequest& request,
                                                  const ServerLayout& layout, const std::string& id,
                                                  QString& error) {
    if (request.files.isEmpty()) {
        error = QStringLiteral("no package file given");
        return std::nullopt;
    }
    if (static_cast<size_t>(request.files.size()) > kMostFiles) {
        error = QStringLiteral("%1 package files: the information file holds at most %2")
                    .arg(request.files.size())
                    .arg(kMostFiles);
        return std::nullopt;
    }
    std::vector<PlannedFile> files;
    for (const QString& path : request.files) {
        const std::string name = Name(path);
        if (auto problem = UnreadableProblem(path)) {
            error = *problem;
            return std::nullopt;
        }
        if (auto problem = FileNameProblem(name)) {
            error = *problem;
            return std::nullopt;
        }
        // The name has passed FileNameProblem before it goes into an address. For release R1 and
        // game.bin the address ends in R1/game.bin and the archive's in R1/game.bin.zip; the
        // writer stages the files under the same names.
        const std::string url = layout.releaseUrl(id) + "/" + name;
        // The owner's execute bit is recorded because KeptTorrent compares it with the earlier
        // torrent: a file that only gained or lost the bit gets a new torrent.
        files.push_back({path.toStdString(), name, url, url + ".zip",
                         QFileInfo(path).permission(QFileDevice::ExeOwner)});
    }
    return files;
}

// The downloader given, or the one the current release publishes, kept.
std::optional<std::optional<PlannedDownloader>> PlanDownloader(const ReleaseRequest& request,
                                                               const ServerLayout& layout,
                                                               const PreviousRelease& previous,
                                                               const std::string& id,
                                                               QString& error) {
    // The two sides differ exactly when one option was given without the other; both or neither
    // pass.
    if (request.downloader.isEmpty() != request.downloaderVersion.isEmpty()) {
        error = QStringLiteral("--downloader FILE and --downloader-version V go together");
        return std::nullopt;
    }
    if (!request.downloader.isEmpty()) {
        const std::string name = Name(request.downloader);
        if (auto problem = UnreadableProblem(request.downloader)) {
            error = *problem;
            return std::nullopt;
        }
        if (auto problem = FileNameProblem(name)) {
            error = *problem;
            return std::nullopt;
        }
        if (auto problem = VersionProblem(request.downloaderVersion)) {
            error = *problem;
            return std::nullopt;
        }
        // The last field, carriedFrom, stays empty for a program given anew, which makes the
        // writer copy it and not link it.
        return std::optional<PlannedDownloader>(
            PlannedDownloader{request.downloader.toStdString(),
                              name,
                              request.downloaderVersion.toStdString(),
                              layout.releaseUrl(id) + "/" + name,
                              {}});
    }
    if (!previous.downloader) {
        // The outer optional holds a value, so this is no refusal; the inner one is empty, which
        // means a release without a downloader.
        return std::optional<PlannedDownloader>();
    }
    const auto& kept = *previous.downloader;
    // A kept program is published again under the new release's address, so the file itself is
    // needed and not just its entry in the previous release.
    if (!fs::is_regular_file(kept.file)) {
        error = QStringLiteral(
                    "the current release's downloader %1 is not in %2 to be kept: give "
                    "--downloader FILE --downloader-version V")
                    .arg(QString::fromStdString(kept.name),
                         QString::fromStdString(layout.releaseFolder(kept.release).string()));
        return std::nullopt;
    }
    return std::optional<PlannedDownloader>(PlannedDownloader{
        kept.file, kept.name, kept.version, layout.releaseUrl(id) + "/" + kept.name, kept.release});
}

// The set starts with the information file's name, because a copy of that file lies in the release
// folder too. A kept downloader counts as well, so a package file can clash with a program the
// publisher did not name on this command line. Names are compared byte for byte: "Game.bin" and
// "game.bin" are two names.
std::optional<QString> DuplicateProblem(const std::vector<PlannedFile>& files,
                                        const std::optional<PlannedDownloader>& downloader,
                                        const ServerLayout& layout) {
    std::set<std::string> names = {layout.infoName()};
    std::vector<std::string> all;
    for (const auto& file : files) {
        all.push_back(file.name);
    }
    if (downloader) {
        all.push_back(downloader->name);
    }
    for (const std::string& name : all) {
        if (!names.insert(name).second) {
            return QStringLiteral(
                       "two files of the name '%1' (the package files, the downloader "
                       "and the information file %2 share one release folder)")
                .arg(QString::fromStdString(name), QString::fromStdString(layout.infoName()));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ReleasePlan> PlanRelease(const ReleaseRequest& request, QString& error) {
    auto product = ReadProductFile(request.productPath, error);
    if (!product) {
        return std::nullopt;
    }
    auto layout =
        ServerLayout::Make(request.baseUrl, request.out.toStdString(), product->infoUrl(), error);
    if (!layout) {
        return std::nullopt;
    }
    // One reading of the clock serves both the default id and the signing time, so the two name
    // the same second.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::string id =
        request.releaseId.isEmpty() ? DefaultReleaseId(now) : request.releaseId.toStdString();
    // The id becomes a folder name and a part of every address, so it is checked before either is
    // built from it.
    if (auto problem = ReleaseIdProblem(id)) {
        error = *problem;
        return std::nullopt;
    }
    // An id in use is refused and never overwritten, because the writer later renames its staging
    // folder to this very path.
    if (fs::exists(layout->releaseFolder(id))) {
        error = QStringLiteral("the release %1 is in %2 already: choose another --release")
                    .arg(QString::fromStdString(id),
                         QString::fromStdString(layout->releases().string()));
        return std::nullopt;
    }
    auto files = PlanFiles(request, *layout, id, error);
    if (!files) {
        return std::nullopt;
    }
    // Read once and used twice: PlanDownloader may keep its program, and the writer looks up its
    // torrents to find unchanged files.
    PreviousRelease previous = ReadPreviousRelease(*layout);
    auto downloader = PlanDownloader(request, *layout, previous, id, error);
    if (!downloader) {
        return std::nullopt;
    }
    if (auto problem = DuplicateProblem(*files, *downloader, *layout)) {
        error = *problem;
        return std::nullopt;
    }
    for (const QString& tracker : request.trackers) {
        if (auto problem = TrackerProblem(tracker)) {
            error = *problem;
            return std::nullopt;
        }
    }
    // 0 stands for no choice and skips the check. A power of two has a single bit set, so n & (n -
    // 1) is 0: 64 & 63 is 0, while 100 & 99 is 96 and is refused. Negative numbers fall to the
    // lower limit.
    if (request.pieceKib != 0 && (request.pieceKib < 16 || request.pieceKib > 65536 ||
                                  (request.pieceKib & (request.pieceKib - 1)) != 0)) {
        error = QStringLiteral("--piece-kib must be a power of two from 16 to 65536");
        return std::nullopt;
    }
    ReleaseListing listing;
    for (const PlannedFile& file : *files) {
        listing.fileUrls.push_back(file.fileUrl);
        listing.archiveUrls.push_back(file.archiveUrl);
    }
    // `downloader` is an optional inside an optional: the outer one is known to be filled here, so
    // `*downloader` asks whether the release has a program at all.
    listing.downloaderVersion = *downloader ? (*downloader)->version : kNoDownloaderVersion;
    listing.downloaderUrl = *downloader ? (*downloader)->url : "";
    auto infoText = ComposeInformationFile(listing, error);
    if (!infoText) {
        return std::nullopt;
    }
    // Loading the key may ask for its password on the terminal, so it comes after the checks that
    // can do without it.
    auto key = LoadSigningKey(request.keyPath, request.password, error);
    if (!key) {
        return std::nullopt;
    }
    QStringList notes;
    if (auto problem = KeyTrustProblem(*key, *product, request.keyPath, notes)) {
        error = *problem;
        return std::nullopt;
    }
    // The product's name goes into every signature: one that cannot stand there fails here.
    if (!ReleaseSigner(*key, product->name(), id, now.toSecsSinceEpoch())
             .Comment(layout->infoName(), std::nullopt, error)) {
        return std::nullopt;
    }
    std::vector<std::string> trackers;
    for (const QString& tracker : request.trackers) {
        trackers.push_back(tracker.toStdString());
    }
    // The values are matched to ReleasePlan's fields by position, so a field added or moved there
    // has to be added or moved here. The moves come last because the checks above still use the
    // product, the layout and the key. The piece size turns from KiB to bytes, 64 to 65536, and 0
    // stays 0.
    return ReleasePlan{std::move(*product),    std::move(*layout),      id,
                       now.toSecsSinceEpoch(), std::move(*files),       std::move(*downloader),
                       std::move(trackers),    request.pieceKib * 1024, request.webSeed,
                       std::move(*infoText),   std::move(previous),     std::move(*key),
                       std::move(notes)};
}

}  // namespace publish
