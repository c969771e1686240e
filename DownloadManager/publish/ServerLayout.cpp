/*
 * Maps between the addresses a server publishes and the folder that holds its files, and says
 * which names may appear in either. Make takes the base address from the user and validates it,
 * while FromRoot recovers it from a release already on disk. Both rely on InfoPath to place the
 * information file below the base, outside releases/. The functions that end in Problem return a
 * message when something is wrong and nothing when the value is acceptable.
 */
#include "ServerLayout.h"

#include <QRegularExpression>
#include <QUrl>

#include <cstring>

#include "platform/FileOps.h"
#include "publish/InformationText.h"
#include "publish/PublishedReleases.h"

namespace publish {
namespace {

constexpr int kLongestName = 120;
// What a name may hold besides letters and digits: the characters an address's path takes as
// they are (RFC 3986's unreserved and sub-delimiters, ':' and '@'), but ';', which separates the
// information file's entries.
constexpr char kNameMarks[] = "-._~!$&'()*+,=:@";

// Compares with ASCII ranges, so the locale has no say in what counts as a letter. An empty text
// passes, which is why callers that need a name test for emptiness themselves.
bool AllOf(const std::string& text, const char* extra) {
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && std::strchr(extra, c) == nullptr) {
            return false;
        }
    }
    return true;
}

std::optional<QString> BaseUrlProblem(const QString& text) {
    // Strict mode reports malformed text as invalid; the tolerant default would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty()) {
        return QStringLiteral(
                   "--base-url must be an http:// or https:// address with a host, "
                   "not '%1'")
            .arg(text);
    }
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        return QStringLiteral("--base-url may hold no query, fragment or user: '%1'").arg(text);
    }
    // The information file separates its entries with ';' and ends them at the line's end.
    static const QRegularExpression unfit(QStringLiteral("[;\\s\\x00-\\x1f\\x7f-\\x{10ffff}]"));
    if (text.contains(unfit)) {
        return QStringLiteral(
                   "--base-url may hold only printable ASCII without ';' or blanks "
                   "(percent-encode the rest): '%1'")
            .arg(text);
    }
    return std::nullopt;
}

// The information file's path under the base, each part a plain name.
std::optional<std::string> InfoPath(const std::string& base, const std::string& infoUrl) {
    // The slash is part of the comparison, so a base that ends in "/dl" does not match an address
    // that goes on with "/dl2/".
    if (infoUrl.rfind(base + "/", 0) != 0) {
        return std::nullopt;
    }
    const std::string path = infoUrl.substr(base.size() + 1);
    if (path.empty() || path.rfind("releases/", 0) == 0 || !AllOf(path, "._+-/")) {
        return std::nullopt;
    }
    // Walks the parts between slashes. The loop also runs when start equals the size, so "a/"
    // yields a last, empty part and is refused. Refusing a leading dot rules out "." and ".." as
    // parts, which keeps the path below the server's folder.
    size_t start = 0;
    for (size_t slash; start <= path.size(); start = slash + 1) {
        slash = path.find('/', start);
        slash = slash == std::string::npos ? path.size() : slash;
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part.front() == '.') {
            return std::nullopt;
        }
    }
    return path;
}

}  // namespace

std::optional<ServerLayout> ServerLayout::Make(const QString& baseUrl, std::filesystem::path root,
                                               const std::string& infoUrl, QString& error) {
    if (const auto problem = BaseUrlProblem(baseUrl)) {
        error = *problem;
        return std::nullopt;
    }
    std::string base = baseUrl.toStdString();
    // Slashes at the end are dropped because every use of the base adds its own; otherwise the
    // joined addresses would hold two in a row.
    while (base.ends_with('/')) {
        base.pop_back();
    }
    const auto infoPath = InfoPath(base, infoUrl);
    if (!infoPath) {
        error = QStringLiteral(
                    "the product's information file (configureFileDownloadUrl %1) is not a file "
                    "under --base-url %2 outside releases/: it could not be published there")
                    .arg(QString::fromStdString(infoUrl), QString::fromStdString(base));
        return std::nullopt;
    }
    return ServerLayout(base, std::move(root), infoUrl, *infoPath);
}

// Looks through the releases for a copy of the information file and derives the base from a file
// address in it: the text before "/releases/" and the release's own id. With id r7, the base is
// what stands before "/releases/r7/". The first base that fits the product's information file is
// taken.
std::optional<ServerLayout> ServerLayout::FromRoot(std::filesystem::path root,
                                                   const std::string& infoUrl, QString& error) {
    const std::string infoName = infoUrl.substr(infoUrl.rfind('/') + 1);
    for (const PublishedRelease& release : ScanReleases(root / "releases").releases) {
        const auto text = platform::ReadFileHead(release.folder / infoName, kMostInfoBytes);
        // A release without a readable copy under this name is passed over, as it may still be
        // found in another.
        if (!text) {
            continue;
        }
        for (const std::string& address : ReadListing(*text).fileUrls) {
            const size_t at = address.find("/releases/" + release.id + "/");
            if (at == std::string::npos) {
                continue;
            }
            const std::string base = address.substr(0, at);
            const auto path = InfoPath(base, infoUrl);
            // The base must lead to an information file that exists under the root; otherwise the
            // search goes on with the next address.
            if (path && std::filesystem::exists(root / *path)) {
                // Moving root inside the loop is possible because the function returns at once and
                // does not use it again.
                return ServerLayout(base, std::move(root), infoUrl, *path);
            }
        }
    }
    error = QStringLiteral(
                "%1 holds no release that publishes the product's information file "
                "(configureFileDownloadUrl %2): run tw-publish release first")
                .arg(QString::fromStdString(root.string()), QString::fromStdString(infoUrl));
    return std::nullopt;
}

std::string ServerLayout::infoName() const {
    return infoUrl_.substr(infoUrl_.rfind('/') + 1);
}

// Returns the id between "/releases/" and the next slash, so an address that ends in
// "/releases/r7/data.pak" gives r7. One that stops at the id, without a further slash, names no
// file of a release and gives nothing.
std::optional<std::string> ServerLayout::ReleaseOf(const std::string& address) const {
    const std::string prefix = baseUrl_ + "/releases/";
    if (address.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    const size_t end = address.find('/', prefix.size());
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string id = address.substr(prefix.size(), end - prefix.size());
    // A problem found means no id: the text may come from a listing and need not follow the rules
    // for ids.
    return ReleaseIdProblem(id) ? std::nullopt : std::optional<std::string>(std::move(id));
}

std::optional<QString> FileNameProblem(const std::string& name) {
    const QString quoted = u'\'' + QString::fromStdString(name) + u'\'';
    if (name.empty() || name.size() > kLongestName || !AllOf(name, kNameMarks)) {
        return QStringLiteral(
                   "the file name %1 may hold only letters, digits and -._~!$&'()*+,=:@ (at most "
                   "%2 of them)")
            .arg(quoted, QString::number(kLongestName));
    }
    if (name.front() == '.') {
        return QStringLiteral("the file name %1 starts with '.'").arg(quoted);
    }
    // Both texts are refused anywhere in the name because the downloader replaces them anywhere. A
    // file "maps.zipped.dat" in an archive "maps.zipped.dat.zip" would come out as "mapsped.dat".
    if (name.find(".zip") != std::string::npos || name.find(".torrent") != std::string::npos) {
        return QStringLiteral(
                   "the file name %1 holds '.zip' or '.torrent', which the downloader "
                   "replaces to name the file's torrent and target")
            .arg(quoted);
    }
    if (name.ends_with(".minisig")) {
        return QStringLiteral("the file name %1 ends in '.minisig', the signatures' own")
            .arg(quoted);
    }
    return std::nullopt;
}

std::optional<QString> ReleaseIdProblem(const std::string& id) {
    // Emptiness is tested before the first character is looked at, as front must not be called on
    // an empty string. No slash is allowed, so an id is always a single folder name.
    if (id.empty() || id.size() > 64 || id.front() == '.' || !AllOf(id, "._-")) {
        return QStringLiteral(
                   "the release id '%1' must be 1 to 64 letters, digits and '._-', "
                   "not starting with '.'")
            .arg(QString::fromStdString(id));
    }
    return std::nullopt;
}

}  // namespace publish
