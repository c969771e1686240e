// tw-publish release: makes, signs and publishes one release of a game's package.
#include "publish/CommandLine.h"
#include "publish/Commands.h"
#include "publish/ReleasePlan.h"
#include "publish/ReleaseWriter.h"

namespace publish {
namespace {

const QString kCommand = QStringLiteral("release");

// The file limit stands here as a literal 7, while PlanFiles checks against kMostFiles, and the
// exit codes are literals too. A change of those constants has to be carried into this text by
// hand.
const QString kUsage = QStringLiteral(
    "Usage: tw-publish release --product PRODUCT.ini --key SECRET_KEY --base-url URL\n"
    "                          --out SERVER_ROOT [options] FILE...\n"
    "Publishes FILE... (at most 7) as one release of the product: SERVER_ROOT, served at URL,\n"
    "gets releases/<release id>/ with every file (its own web seed), its torrent (single-file,\n"
    "BitTorrent v1, with the web seed and the trackers), the archive FILE.zip holding the\n"
    "torrent and the archive's signature, the downloader program and its signature when given,\n"
    "and a copy of the information file; then the information file at its fixed address (the\n"
    "product's configureFileDownloadUrl, which must lie under URL) and its signature, replaced\n"
    "last. Every signature is minisign's, its trusted comment naming the product, the file, the\n"
    "release and the time. A file unchanged since the current release keeps its torrent (the\n"
    "same info-hash). Anything the downloader would refuse is refused before anything is\n"
    "written. Prints a line per torrent: \"torrent <info-hash> <name> (...)\".\n\n"
    "  --product PRODUCT.ini     the product's configuration (its program's product.ini)\n"
    "  --key SECRET_KEY          the minisign secret key whose public key is the product's\n"
    "  --password-file FILE      the key's password is the first line of FILE (without it, an\n"
    "                            encrypted key asks on the terminal)\n"
    "  --base-url URL            the http(s) address at which SERVER_ROOT is served\n"
    "  --out SERVER_ROOT         the server's folder\n"
    "  --release ID              the release id (default: the UTC time, YYYYMMDDTHHMMSSZ)\n"
    "  --tracker URL             a tracker for the torrents (repeatable; each its own tier)\n"
    "  --piece-kib N             the torrents' piece size in KiB (default: by the file's size)\n"
    "  --no-web-seed             torrents without a web seed: peers are their only source\n"
    "  --downloader FILE         the downloader program published with the release...\n"
    "  --downloader-version V    ...as version V (without both, the current release's is kept)\n"
    "  --help                    this text\n\n"
    "Exit status: 0 published, 1 refused or failed (nothing published), 64 bad usage.\n");

}  // namespace

// Turns the arguments into a ReleaseRequest, has PlanRelease check it whole and hands the
// resulting plan to ReleaseWriter. Only the shape of the command line is judged here; whether the
// values make a release is the planner's decision.
int RunRelease(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption product(QStringLiteral("product"), {}, QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), {}, QStringLiteral("FILE"));
    const QCommandLineOption password(QStringLiteral("password-file"), {}, QStringLiteral("FILE"));
    const QCommandLineOption baseUrl(QStringLiteral("base-url"), {}, QStringLiteral("URL"));
    const QCommandLineOption out(QStringLiteral("out"), {}, QStringLiteral("DIR"));
    const QCommandLineOption release(QStringLiteral("release"), {}, QStringLiteral("ID"));
    const QCommandLineOption tracker(QStringLiteral("tracker"), {}, QStringLiteral("URL"));
    const QCommandLineOption pieceKib(QStringLiteral("piece-kib"), {}, QStringLiteral("N"));
    const QCommandLineOption noWebSeed(QStringLiteral("no-web-seed"));
    const QCommandLineOption downloader(QStringLiteral("downloader"), {}, QStringLiteral("FILE"));
    const QCommandLineOption version(QStringLiteral("downloader-version"), {}, QStringLiteral("V"));
    parser.addOptions({product, key, password, baseUrl, out, release, tracker, pieceKib, noWebSeed,
                       downloader, version});
    // A status means that the run ends here with that exit code; an empty result means that it
    // goes on with the parsed options.
    if (const auto status = ParseCommandLine(parser, arguments, kUsage)) {
        return *status;
    }
    // These four have no default. Two other conditions, at least one package file and --downloader
    // together with --downloader-version, are left to PlanRelease, so they end as a refusal
    // through Fail and not as bad usage.
    if (const auto status =
            MissingOption(parser, {&product, &key, &baseUrl, &out}, kCommand, kUsage)) {
        return *status;
    }
    // QCommandLineParser gives an empty string for an option that was not set, and the planner
    // relies on that: an empty release id means the current time, an empty downloader means
    // keeping the one of the current release.
    ReleaseRequest request;
    request.productPath = parser.value(product);
    request.keyPath = parser.value(key);
    request.password.file = parser.value(password);
    request.baseUrl = parser.value(baseUrl);
    request.out = parser.value(out);
    request.files = parser.positionalArguments();
    request.releaseId = parser.value(release);
    request.trackers = parser.values(tracker);
    // Without the option pieceKib stays 0, which leaves the size to libtorrent. toInt refuses text
    // such as "64k"; a number that is no valid size, such as 100, passes here and is refused by
    // PlanRelease.
    if (parser.isSet(pieceKib)) {
        bool number = false;
        request.pieceKib = parser.value(pieceKib).toInt(&number);
        if (!number) {
            return BadUsage(kCommand, QStringLiteral("--piece-kib needs a number"), kUsage);
        }
    }
    request.webSeed = !parser.isSet(noWebSeed);
    request.downloader = parser.value(downloader);
    request.downloaderVersion = parser.value(version);

    QString error;
    // A refusal at this point comes before a ReleaseWriter exists, so there is no staging folder
    // to clear away.
    const auto plan = PlanRelease(request, error);
    if (!plan) {
        return Fail(kCommand, error + QStringLiteral("; nothing was written"));
    }
    for (const QString& note : plan->notes) {
        Print(note);
    }
    // The writer's signer holds a reference to the plan's key and not a copy, so `plan` has to
    // outlive the writer.
    ReleaseWriter writer(*plan);
    // On failure the writer has already gone through its own removal of the staging folder, and of
    // the release folder if that was in place, so nothing is left to undo here.
    if (!writer.Write(error)) {
        return Fail(kCommand, error + QStringLiteral("; nothing was published"));
    }
    return kExitOk;
}

}  // namespace publish
