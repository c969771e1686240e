/*
 * Sorts the folders below a releases folder into releases, staging leftovers and unknown ones, by
 * the signatures they hold. A folder counts as a release only if its name is a valid id and a
 * signature's trusted comment names that same id; the time in that comment is the release's time.
 * The comments are parsed here, not verified against a key.
 */
#include "PublishedReleases.h"

#include <algorithm>

#include "net/minisign/SignatureFile.h"
#include "net/minisign/TrustedComment.h"
#include "platform/FileOps.h"
#include "publish/ServerLayout.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// The time of the folder's signatures that name it as their release.
std::optional<int64_t> ReleaseTime(const fs::path& folder, const std::string& id) {
    std::error_code failed;
    // The first matching signature decides; directory order is unspecified, so this relies on the
    // signatures of a release sharing one time.
    for (const auto& entry : fs::directory_iterator(folder, failed)) {
        if (entry.path().extension() != ".minisig") {
            continue;
        }
        const auto signedFor = ReadSignedFor(entry.path());
        if (signedFor && signedFor->release == id) {
            return signedFor->time;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SignedFor> ReadSignedFor(const fs::path& signature) {
    // Reads one byte beyond the maximum, so that an oversized file shows as oversized and is not
    // cut to an acceptable length.
    const auto text = platform::ReadFileHead(signature, minisign::SignatureFile::kMaxFileSize + 1);
    const auto file = text ? minisign::SignatureFile::Parse(*text) : std::nullopt;
    const auto comment =
        file ? minisign::TrustedComment::Parse(file->trustedComment()) : std::nullopt;
    // Release and time are required, while the file name may be missing and then comes out empty.
    if (!comment || !comment->Value("release") || !comment->Number("time")) {
        return std::nullopt;
    }
    const auto name = comment->Value("file");
    return SignedFor{std::string(*comment->Value("release")),
                     name ? std::string(*name) : std::string(),
                     static_cast<int64_t>(*comment->Number("time"))};
}

ReleaseScan ScanReleases(const fs::path& releases) {
    ReleaseScan scan;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(releases, failed)) {
        // is_directory follows links, hence the second test: a linked folder is in no group and so
        // is never pruned.
        if (!entry.is_directory(failed) || entry.is_symlink(failed)) {
            continue;
        }
        const std::string id = entry.path().filename().string();
        // Names with a leading dot are never releases or unknown; those without the staging mark
        // are passed over silently.
        if (id.starts_with('.')) {
            if (id.find(".partial-") != std::string::npos) {
                scan.staging.push_back(entry.path());
            }
            continue;
        }
        const auto time = ReleaseIdProblem(id) ? std::nullopt : ReleaseTime(entry.path(), id);
        if (time) {
            scan.releases.push_back({id, entry.path(), *time});
        } else {
            scan.unknown.push_back(entry.path());
        }
    }
    std::sort(scan.releases.begin(), scan.releases.end(),
              [](const PublishedRelease& a, const PublishedRelease& b) {
                  // Newest first, and for equal times the greater id first, so the order does not
                  // depend on how the directory was read.
                  return a.time != b.time ? a.time > b.time : a.id > b.id;
              });
    return scan;
}

}  // namespace publish
