/*
 * Checks a published server from outside by fetching what it offers and comparing the parts with
 * each other. Run starts with the information file, whose listing says what else to fetch and
 * whose signature normally supplies the release id, and the product name if the target gave none.
 * Package files follow, each with its archive, signature, torrent and web seeds, and the
 * downloader comes last. Results pass through Report, which prints a line and keeps the counters
 * that decide Run's answer. The order matters, because later signatures are compared with the
 * values remembered from the first.
 */
#include "ServerCheck.h"

#include <QDateTime>

#include <cstring>

#include "kit/SingleFileTorrent.h"
#include "net/InformationFile.h"
#include "net/RangeFetch.h"
#include "net/ReleaseTrust.h"
#include "net/SelfUpdate.h"
#include "net/minisign/SignatureFile.h"
#include "platform/FileOps.h"
#include "publish/CommandLine.h"
#include "publish/TorrentArchive.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// The downloader bounds an archive's fetch so: the largest archive it unpacks, and a little.
constexpr int64_t kArchiveMaxBytes = int64_t{65} << 20;

// Turns a fetch's result code into words. The fetch's own error codes are matched first, then 400
// to 599 is read as an HTTP status, and what remains is treated as a system error number. So 404
// becomes "HTTP status 404".
QString FetchReason(uint32_t code, int64_t maxBytes) {
    switch (code) {
        case FETCH_ERR_TOO_LARGE:
            return QStringLiteral("larger than the %1 bytes the downloader takes").arg(maxBytes);
        case FETCH_ERR_NO_LENGTH:
            return QStringLiteral("the answer has no usable Content-Length");
        case FETCH_ERR_SHORT_BODY:
            return QStringLiteral("the body ended before its Content-Length");
        case FETCH_ERR_LONG_BODY:
            return QStringLiteral("the body is longer than its Content-Length");
        case FETCH_ERR_CANCELLED:
            return QStringLiteral("stopped");
        default:
            break;
    }
    if (code >= 400 && code < 600) {
        return QStringLiteral("HTTP status %1").arg(code);
    }
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(code)));
}

// Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole text is returned. An
// address that ends in a slash gives an empty name.
std::string LastPart(const std::string& address) {
    return address.substr(address.rfind('/') + 1);
}

// The names the downloader derives from an archive's: its torrent, and the file it makes.
std::string TorrentNameOf(std::string archive) {
    // Replaces ".zip" wherever it stands, not just at the end: "data.pak.zip" becomes
    // "data.pak.torrent". The loop ends because the inserted text holds no ".zip".
    for (size_t at; (at = archive.find(".zip")) != std::string::npos;) {
        archive.replace(at, 4, ".torrent");
    }
    return archive;
}

std::string TargetNameOf(const std::string& archive) {
    std::string name = TorrentNameOf(archive);
    // Erases each ".torrent", searching from the start again after every removal, so one formed by
    // joining the two sides goes as well. For "data.pak.zip" the result is "data.pak".
    for (size_t at; (at = name.find(".torrent")) != std::string::npos;) {
        name.erase(at, 8);
    }
    return name;
}

QString Time(int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// policy_ reads the time-out from target_, not from the parameter, which has been moved from. This
// relies on target_ being declared before policy_ in the class, since members are initialised in
// that order.
ServerCheck::ServerCheck(CheckTarget target)
    : target_(std::move(target)),
      policy_{1, std::chrono::milliseconds(0), target_.timeoutSeconds, {}} {}

// Counts and prints one check and hands ok back. The detail follows in parentheses on success and
// after a colon on failure.
bool ServerCheck::Report(bool ok, const QString& what, const std::string& address,
                         const QString& detail) {
    ++checks_;
    if (!ok) {
        ++failures_;
    }
    QString line =
        (ok ? QStringLiteral("ok   ") : QStringLiteral("FAIL ")) + what + u' ' + Q(address);
    if (!detail.isEmpty()) {
        line += ok ? QStringLiteral(" (%1)").arg(detail) : QStringLiteral(": ") + detail;
    }
    Print(line);
    return ok;
}

// Only a failure is reported here; on success the caller reports, once it knows the detail to
// print. The name is the local one inside the temporary folder, so callers must pick names that do
// not collide.
std::optional<fs::path> ServerCheck::Fetch(const QString& what, const std::string& address,
                                           const std::string& name, int64_t maxBytes) {
    const fs::path file = fs::path(folder_.path().toStdString()) / name;
    const uint32_t code =
        http_fetch_with_policy(address, file.string(), WithMaxBytes(policy_, maxBytes));
    if (code != 0) {
        Report(false, what, address, FetchReason(code, maxBytes));
        return std::nullopt;
    }
    return file;
}

bool ServerCheck::Run() {
    // Without the folder there is nowhere to put what is fetched, so this counts as a failed check
    // and ends the run.
    if (!folder_.isValid()) {
        Report(false, QStringLiteral("a temporary folder"), "", folder_.errorString());
        return false;
    }
    CheckInformationFile();
    // The listing is present only if the information file could be fetched. Without it there are
    // no addresses to go on with, and the failure has already been counted.
    if (listing_) {
        for (size_t index = 0; index < listing_->fileUrls.size(); ++index) {
            CheckPackageFile(index);
        }
        CheckDownloader();
    }
    return failures_ == 0;
}

void ServerCheck::CheckInformationFile() {
    const std::string name = LastPart(target_.infoUrl);
    // The prefix keeps this local copy apart from the archives and the downloader, which have
    // prefixes of their own. The name without prefix is kept for the comparison with the
    // signature.
    const auto file = Fetch(QStringLiteral("information file"), target_.infoUrl, "info-" + name,
                            kInformationFileMaxBytes);
    if (!file) {
        return;
    }
    // One byte more than the limit is read, so that a text that is too long can be told from one
    // of exactly the largest size.
    const auto text = platform::ReadFileHead(*file, kMostInfoBytes + 1).value_or("");
    QString error;
    const ReleaseListing listing = ReadListing(text);
    if (text.size() > kMostInfoBytes) {
        Report(false, QStringLiteral("information file"), target_.infoUrl,
               QStringLiteral("longer than the %1 bytes the downloader reads").arg(kMostInfoBytes));
    } else if (!ComposeInformationFile(listing, error)) {
        Report(false, QStringLiteral("information file"), target_.infoUrl, error);
    } else {
        Report(true, QStringLiteral("information file"), target_.infoUrl,
               QStringLiteral("%1 bytes, %2 files").arg(text.size()).arg(listing.fileUrls.size()));
    }
    // The listing is kept even when the check above failed, so one run also shows what is wrong
    // with the files it names.
    listing_ = listing;
    const auto comment = CheckSignature(target_.infoUrl, *file, {name, std::nullopt});
    if (!comment) {
        return;
    }
    // Number is dereferenced without a test because CheckSignature returns no comment that lacks a
    // time.
    const int64_t time = *comment->Number("time");
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    QString problem;
    // The limits are tried in turn and the first one broken is reported; a time within them prints
    // no line of its own. An age limit of 0 switches the last test off. With a limit of 30 days, a
    // signature older than 30 * 86400 = 2592000 seconds fails.
    if (time > now + kClockSkewSeconds) {
        problem =
            QStringLiteral("%1 lies more than a day ahead: players refuse it").arg(Time(time));
    } else if (time < target_.releaseFloor) {
        problem = QStringLiteral(
                      "%1 is before the product's releaseFloor %2: its players refuse "
                      "it as an older release")
                      .arg(Time(time), Time(target_.releaseFloor));
    } else if (target_.infoMaxAgeDays > 0 && now - time > target_.infoMaxAgeDays * 86400) {
        problem = QStringLiteral(
                      "%1 is more than the product's infoMaxAgeDays (%2) ago: its "
                      "players refuse it; run tw-publish resign")
                      .arg(Time(time), QString::number(target_.infoMaxAgeDays));
    }
    if (!problem.isEmpty()) {
        Report(false, QStringLiteral("signing time of"), target_.infoUrl, problem);
    }
}

// Fetches the signature, parses it and its trusted comment, verifies it if keys are known, and
// then compares what the comment claims with what is expected. The comment is returned only if all
// of this held; otherwise a failure has been reported and the caller gets nothing.
std::optional<minisign::TrustedComment> ServerCheck::CheckSignature(const std::string& address,
                                                                    const fs::path& file,
                                                                    const Expected& expected) {
    const std::string url = address + ".minisig";
    const QString what = QStringLiteral("signature");
    const auto fetched = Fetch(what, url, file.filename().string() + ".minisig",
                               static_cast<int64_t>(minisign::SignatureFile::kMaxFileSize));
    if (!fetched) {
        return std::nullopt;
    }
    const auto text =
        platform::ReadFileHead(*fetched, minisign::SignatureFile::kMaxFileSize + 1).value_or("");
    std::string why;
    const auto signature = minisign::SignatureFile::Parse(text, &why);
    const auto comment = signature
                             ? minisign::TrustedComment::Parse(signature->trustedComment(), &why)
                             : std::nullopt;
    if (!comment) {
        Report(false, what, url, QStringLiteral("not a signature the downloader reads: ") + Q(why));
        return std::nullopt;
    }
    // Without usable keys the verification is skipped but the comment's claims are still compared,
    // and the success line says that nothing was verified.
    const bool verifying = target_.keys.state() == minisign::PublicKeyList::State::Keys;
    if (verifying && !target_.keys.VerifyFile(*signature, file, &why)) {
        Report(false, what, url,
               QStringLiteral("does not verify with the product's key: ") + Q(why));
        return std::nullopt;
    }
    // A key the comment lacks reads as an empty string, so a missing value fails the comparisons
    // below like a wrong one.
    const auto value = [&comment](const char* key) {
        return std::string(comment->Value(key).value_or(""));
    };
    // Product and release are remembered from the first signature that reaches this point when
    // they are not yet known, and later signatures must agree. That is why the information file
    // has to be checked before the others.
    if (target_.product.empty()) {
        target_.product = value("product");
    }
    if (release_.empty()) {
        release_ = value("release");
    }
    // Only the first mismatch is reported. The extra test for an empty release matters when the
    // comment names none: both sides would then be empty and compare as equal. The version is
    // compared only if the caller expects one, as CheckDownloader does.
    QString problem;
    if (value("product") != target_.product) {
        problem = QStringLiteral("signed for the product '%1', not '%2'")
                      .arg(Q(value("product")), Q(target_.product));
    } else if (value("file") != expected.name) {
        problem = QStringLiteral("signed for the file '%1', not '%2'")
                      .arg(Q(value("file")), Q(expected.name));
    } else if (value("release") != release_ || release_.empty()) {
        problem = QStringLiteral("signed for the release '%1', the information file's is '%2'")
                      .arg(Q(value("release")), Q(release_));
    } else if (!comment->Number("time")) {
        problem = QStringLiteral("its trusted comment has no time");
    } else if (expected.version && value("version") != *expected.version) {
        problem = QStringLiteral(
                      "signed for the version '%1', the information file announces "
                      "'%2'")
                      .arg(Q(value("version")), Q(*expected.version));
    }
    if (!problem.isEmpty()) {
        Report(false, what, url, problem);
        return std::nullopt;
    }
    Report(true, what, url,
           QStringLiteral("release %1, signed %2%3")
               .arg(Q(release_), Time(*comment->Number("time")),
                    verifying ? QString() : QStringLiteral(", not verified: no public key")));
    return comment;
}

void ServerCheck::CheckPackageFile(size_t index) {
    const std::string& address = listing_->archiveUrls[index];
    const std::string name = LastPart(address);
    const QString what = QStringLiteral("archive");
    // The index in the local name keeps two archives apart whose addresses end in the same file
    // name.
    const auto archive =
        Fetch(what, address, "archive-" + std::to_string(index) + "-" + name, kArchiveMaxBytes);
    if (!archive) {
        return;
    }
    Report(true, what, address, {});
    // The result is not used: a bad signature has been counted, and the torrent inside is still
    // worth checking.
    CheckSignature(address, *archive, {name, std::nullopt});
    QString error;
    const auto entry = ReadTorrentArchive(*archive, error);
    const std::string torrentName = TorrentNameOf(name);
    const QString torrentWhat = QStringLiteral("torrent in");
    if (!entry) {
        Report(false, torrentWhat, address, error);
        return;
    }
    std::string why;
    const auto torrent = kit::ReadTorrent(entry->bytes, &why);
    // The downloader derives the torrent's name from the archive's and looks for exactly that, so
    // an intact torrent under another name is a failure too.
    if (entry->name != torrentName) {
        Report(false, torrentWhat, address,
               QStringLiteral("the archive holds '%1'; the downloader looks for '%2'")
                   .arg(Q(entry->name), Q(torrentName)));
        return;
    }
    // The torrent must describe one file, named as the archive's name without its endings. The
    // reader's own reason is shown only if the bytes could not be read as a torrent.
    if (!torrent || !torrent->singleFile || torrent->name != TargetNameOf(name)) {
        Report(false, torrentWhat, address,
               torrent
                   ? QStringLiteral("not a single-file torrent of '%1'").arg(Q(TargetNameOf(name)))
                   : Q(why));
        return;
    }
    Report(true, torrentWhat, address,
           QStringLiteral("%1, info-hash %2, %3 bytes in %4 pieces, %5 web seeds, %6 trackers")
               .arg(Q(entry->name), Q(torrent->infoHash), QString::number(torrent->length),
                    QString::number(torrent->pieces), QString::number(torrent->webSeeds.size()),
                    QString::number(torrent->trackers.size())));
    for (const std::string& seed : torrent->webSeeds) {
        CheckWebSeed(entry->bytes, seed);
    }
}

// Asks for the first piece alone, which is enough to see whether the server honours ranges and
// holds the right bytes without fetching the whole file.
void ServerCheck::CheckWebSeed(const std::string& torrent, const std::string& address) {
    // The result is not tested because the caller passes bytes it has already read as a torrent.
    const auto summary = kit::ReadTorrent(torrent);
    // The last byte is counted from 0 and included in the range. With pieces of 262144 bytes it is
    // 262143; a file of 100000 bytes is shorter than one piece, so it is 99999.
    const int64_t last = std::min<int64_t>(summary->pieceLength, summary->length) - 1;
    const QString what = QStringLiteral("web seed");
    const RangeAnswer answer = http_fetch_range(address, 0, last, policy_);
    // The tests go from the general to the particular, and the first that applies names the
    // problem. A status of 200 has its own message because it means the range was ignored. The
    // total in Content-Range must equal the torrent's length, which exposes a file of another size
    // even if its first piece is the same.
    QString problem;
    if (!answer.failure.empty()) {
        problem = Q(answer.failure);
    } else if (answer.status == 200) {
        problem = QStringLiteral(
            "answers a byte range with 200 and the whole file; web seeds "
            "need 206 Partial Content");
    } else if (answer.status != 206) {
        problem = QStringLiteral("HTTP status %1 for bytes 0-%2").arg(answer.status).arg(last);
    } else if (!answer.contentRange || answer.contentRange->first != 0 ||
               answer.contentRange->total != summary->length) {
        problem =
            QStringLiteral("its Content-Range is not bytes 0-%1/%2").arg(last).arg(summary->length);
    } else if (answer.etag.empty() || answer.etag.starts_with("W/") ||
               answer.lastModified.empty()) {
        problem = QStringLiteral(
                      "lacks strong validators (ETag '%1', Last-Modified '%2'): a "
                      "download cannot be continued safely")
                      .arg(Q(answer.etag), Q(answer.lastModified));
    } else if (answer.longer || !kit::IsPieceOf(torrent, 0, answer.body)) {
        problem = QStringLiteral("bytes 0-%1 are not the torrent's first piece").arg(last);
    }
    Report(problem.isEmpty(), what, address,
           problem.isEmpty() ? QStringLiteral("206 for bytes 0-%1, the first piece's hash, ETag %2")
                                   .arg(QString::number(last), Q(answer.etag))
                             : problem);
}

void ServerCheck::CheckDownloader() {
    const std::string& address = listing_->downloaderUrl;
    if (address.empty()) {
        // Announcing no downloader is allowed, so this is reported as a passed check, with a
        // remark in place of the address.
        Report(true, QStringLiteral("downloader"), "(none announced)", {});
        return;
    }
    const std::string name = LastPart(address);
    const auto program =
        Fetch(QStringLiteral("downloader"), address, "downloader-" + name, kProgramMaxBytes);
    if (!program) {
        return;
    }
    Report(true, QStringLiteral("downloader"), address,
           QStringLiteral("version %1").arg(Q(listing_->downloaderVersion)));
    // Here a version is expected as well: the signature must name the one the information file
    // announces.
    CheckSignature(address, *program, {name, listing_->downloaderVersion});
}

}  // namespace publish
