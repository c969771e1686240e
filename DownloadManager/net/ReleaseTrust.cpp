/*
 * Decides whether a downloaded file may be used, by fetching its signature and comparing the
 * signed trusted comment with what the caller expects. The three Accept functions first settle the
 * case of a product without a key, then share one verification of signature, product, file name
 * and presence of a release. The information file comes first: the release it yields is what
 * archives and programs are compared with afterwards. Signing time is checked for the information
 * file alone, and the version for a program alone.
 */
#include "ReleaseTrust.h"

#include <glog/logging.h>

#include <chrono>

#include "config/ReleaseRecord.h"
#include "config/Versions.h"
#include "net/PartialFiles.h"
#include "net/minisign/SignatureFile.h"
#include "platform/FileOps.h"

namespace {

using minisign::PublicKeyList;
using minisign::SignatureFile;
using minisign::TrustedComment;

constexpr int64_t kDaySeconds = 24 * 3600;

// Returns false so that a bool check can log and fail in one expression; functions returning an
// optional call it and then return nullopt themselves.
bool Refuse(const std::string& address, const std::string& reason) {
    LOG(ERROR) << "Signature check refused " << address << ": " << reason;
    return false;
}

// The signature published beside `address`, fetched into a private partial file of its own
// (swept at start-up should this process be killed meanwhile) and read strictly.
std::optional<SignatureFile> FetchSignature(const std::string& address, const FetchPolicy& policy,
                                            std::string& refusal) {
    std::filesystem::path path;
    if (CreatePartialFile(path) != 0) {
        refusal = "no partial file for the signature";
        return std::nullopt;
    }
    const uint32_t fetched = http_fetch_with_policy(
        address + ".minisig", path,
        WithMaxBytes(policy, static_cast<int64_t>(SignatureFile::kMaxFileSize)));
    // Asks for one byte more than the limit, so that an oversized text can be told from one
    // exactly at the limit.
    const auto text =
        fetched == 0 ? platform::ReadFileHead(path, SignatureFile::kMaxFileSize + 1) : std::nullopt;
    // Removed before the result is looked at, so the file goes away whether the fetch, the read or
    // the later parse fails.
    platform::RemoveFile(path);
    // `text` is missing after a failed fetch and also after a failed read; in the second case the
    // number in the message is 0.
    if (!text) {
        refusal = "its signature could not be fetched (" + std::to_string(fetched) + ")";
        return std::nullopt;
    }
    return SignatureFile::Parse(*text, &refusal);
}

// The trusted comment of the signature of `file` at `address`, when it verifies under the keys
// and names the product and the file.
std::optional<TrustedComment> VerifySignedFile(const ReleaseTrust& trust,
                                               const std::string& address,
                                               const std::filesystem::path& file,
                                               const FetchPolicy& policy) {
    std::string refusal;
    // Checked before the signature is fetched, so an unreadable key costs no request. The state
    // without a key does not get this far, because each caller handles it first.
    if (trust.keys.state() == PublicKeyList::State::Unreadable) {
        Refuse(address, "the product's updatePublicKey does not parse: every file is refused");
        return std::nullopt;
    }
    const auto signature = FetchSignature(address, policy, refusal);
    // The short circuit keeps VerifyFile from using a missing signature and leaves in `refusal`
    // the reason of whichever step failed.
    if (!signature || !trust.keys.VerifyFile(*signature, file, &refusal)) {
        Refuse(address, refusal);
        return std::nullopt;
    }
    auto comment = TrustedComment::Parse(signature->trustedComment(), &refusal);
    if (!comment) {
        Refuse(address, refusal);
        return std::nullopt;
    }
    const std::string name = SignedFileName(address);
    // A missing field compares unequal to any string, so a comment without a product is refused
    // like one with the wrong product. The file name below works the same way.
    if (comment->Value("product") != trust.product) {
        Refuse(address, "signed for another product, not " + trust.product);
        return std::nullopt;
    }
    if (comment->Value("file") != name) {
        Refuse(address, "signed for another file, not " + name);
        return std::nullopt;
    }
    // Callers dereference the release without checking it again, so a comment must not leave this
    // function without one.
    if (!comment->Value("release")) {
        Refuse(address, "the signature names no release");
        return std::nullopt;
    }
    return comment;
}

// Needs a comment that came from VerifySignedFile: the message dereferences the release, which
// would be undefined if the field were absent.
bool SameRelease(const TrustedComment& comment, const AcceptedRelease& release,
                 const std::string& address) {
    return comment.Value("release") == release.id ||
           Refuse(address, "signed for release " + std::string(*comment.Value("release")) +
                               ", not the accepted release " + release.id);
}

}  // namespace

// The values are matched to the fields by position, so their order must follow the struct. The
// floor and the maximum age are both integers there, and swapping them could go unnoticed.
ReleaseTrust ReleaseTrust::Of(const ProductConfig& product) {
    return {PublicKeyList::Parse(product.updatePublicKey), product.ProductName,
            product.releaseFloor, product.infoMaxAgeDays, product.ProductRegistryKey};
}

// Turns "files/v2/pack.zip" into "pack.zip". An address without a separator is returned whole, one
// ending in a separator gives an empty name, and a query after the name stays part of it.
std::string SignedFileName(const std::string& address) {
    const size_t slash = address.find_last_of("/\\");
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

// Uses the wall clock because signing times are compared with it; a steady clock has no relation
// to the unix epoch.
int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<AcceptedRelease> AcceptInformationFile(const ReleaseTrust& trust,
                                                     const std::string& address,
                                                     const std::filesystem::path& file,
                                                     const FetchPolicy& policy, int64_t now) {
    if (trust.keys.state() == PublicKeyList::State::NoKey) {
        return AcceptedRelease{};  // no key: taken unsigned, binding nothing
    }
    const auto comment = VerifySignedFile(trust, address, file, policy);
    if (!comment) {
        return std::nullopt;
    }
    const auto time = comment->Number("time");
    if (!time) {
        Refuse(address, "the signature names no time");
        return std::nullopt;
    }
    // A recorded release time replaces `releaseFloor` outright, even when it is lower; the floor
    // counts only while nothing is recorded.
    const auto newest = ReleaseRecord(trust.registryKey).NewestReleaseTime();
    const int64_t floor = newest.value_or(trust.releaseFloor);
    // An equal time passes, so the information file of the newest release can be accepted again.
    if (*time < floor) {
        Refuse(address, "signed at " + std::to_string(*time) +
                            ", before the newest release taken (" + std::to_string(floor) +
                            "): an old file replayed");
        return std::nullopt;
    }
    if (*time > now + kClockSkewSeconds) {
        Refuse(address, "signed at " + std::to_string(*time) + ", later than this machine's clock");
        return std::nullopt;
    }
    // An age limit of 0 or less switches this check off. With 30 days the limit is 2592000
    // seconds: a file exactly that old passes and one a second older is refused.
    if (trust.infoMaxAgeDays > 0 && now - *time > trust.infoMaxAgeDays * kDaySeconds) {
        Refuse(address, "signed at " + std::to_string(*time) + ", more than " +
                            std::to_string(trust.infoMaxAgeDays) +
                            " days ago: the server may be frozen on an old release");
        return std::nullopt;
    }
    return AcceptedRelease{std::string(*comment->Value("release")), *time};
}

// Looks at no signing time of its own; the matching release id is what ties the archive to the
// accepted information file.
bool AcceptArchive(const ReleaseTrust& trust, const std::string& address,
                   const std::filesystem::path& file, const AcceptedRelease& release,
                   const FetchPolicy& policy) {
    if (trust.keys.state() == PublicKeyList::State::NoKey) {
        return true;
    }
    const auto comment = VerifySignedFile(trust, address, file, policy);
    return comment && SameRelease(*comment, release, address);
}

bool AcceptProgram(const ReleaseTrust& trust, const std::string& address,
                   const std::filesystem::path& file, const AcceptedRelease& release,
                   const QString& announcedVersion, const QString& ownVersion,
                   const FetchPolicy& policy) {
    // Unlike the information file and the archives, a program is not taken unsigned.
    if (trust.keys.state() == PublicKeyList::State::NoKey) {
        return Refuse(address, "the product has no key: a new program is never installed");
    }
    const auto comment = VerifySignedFile(trust, address, file, policy);
    if (!comment || !SameRelease(*comment, release, address)) {
        return false;
    }
    const auto version = comment->Value("version");
    if (!version) {
        return Refuse(address, "the signature names no version");
    }
    const QString signedVersion = QString::fromStdString(std::string(*version));
    // Compares the text exactly, so "1.2" signed and "1.2.0" announced do not match.
    if (signedVersion != announcedVersion) {
        return Refuse(address, "signed as version " + signedVersion.toStdString() +
                                   ", not the announced " + announcedVersion.toStdString());
    }
    // An equal version is refused too, so the running version is not installed over itself.
    if (compare_versions(signedVersion, ownVersion) <= 0) {
        return Refuse(address, "version " + signedVersion.toStdString() +
                                   " is not newer than this program's " + ownVersion.toStdString());
    }
    return true;
}
