/*
 * Converts between a release listing and the text of an information file, in both directions.
 * Composing checks the listing against the size limits, builds the text, checks its total size and
 * then reads it back through ReadListing, so a text is answered only if it yields the same
 * listing. ReadListing uses the downloader's own readers and reports no errors: what they do not
 * find comes out empty.
 */
#include "InformationText.h"

#include "net/InformationFile.h"
#include "platform/TextCodec.h"

namespace publish {
namespace {

// Each entry is closed by ';', the last one too, so empty entries still count: two of them give
// ";;".
std::string List(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& entry : entries) {
        list += entry + ';';
    }
    return list;
}

// The first limit the listing breaks, in words for the publisher, or nothing when it keeps them
// all. The size of the whole text is not known yet and is checked after composing.
std::optional<QString> LimitProblem(const ReleaseListing& listing) {
    if (listing.fileUrls.empty() || listing.fileUrls.size() > kMostFiles) {
        return QStringLiteral("%1 files: the downloader takes 1 to %2")
            .arg(listing.fileUrls.size())
            .arg(kMostFiles);
    }
    for (const auto* list : {&listing.fileUrls, &listing.archiveUrls}) {
        for (const std::string& address : *list) {
            if (address.size() > kLongestListEntry) {
                // The three values are passed in a single arg() call, which does not look for
                // place markers in the values themselves. An address may hold sequences such as
                // %20, which chained calls could take for a marker.
                return QStringLiteral(
                           "the address %1 has %2 characters; the downloader takes %3: "
                           "use a shorter --base-url, release id or file name")
                    .arg(QString::fromStdString(address), QString::number(address.size()),
                         QString::number(kLongestListEntry));
            }
        }
    }
    if (listing.downloaderVersion.size() > kLongestVersion) {
        return QStringLiteral("the downloader version has more than %1 bytes").arg(kLongestVersion);
    }
    if (listing.downloaderUrl.size() > kLongestDownloaderUrl) {
        return QStringLiteral("the downloader's address %1 has more than %2 bytes")
            .arg(QString::fromStdString(listing.downloaderUrl),
                 QString::number(kLongestDownloaderUrl));
    }
    return std::nullopt;
}

// Compares every field of the listing; one added to ReleaseListing has to be added here too, or
// the read-back would not notice its loss.
bool SameListing(const ReleaseListing& a, const ReleaseListing& b) {
    return a.fileUrls == b.fileUrls && a.archiveUrls == b.archiveUrls &&
           a.downloaderVersion == b.downloaderVersion && a.downloaderUrl == b.downloaderUrl;
}

}  // namespace

std::optional<std::string> ComposeInformationFile(const ReleaseListing& listing, QString& error) {
    if (const auto problem = LimitProblem(listing)) {
        error = *problem;
        return std::nullopt;
    }
    // Nobody reads BackupUrl; its entries stay empty so that more fits into the 1024 bytes.
    const std::vector<std::string> noBackups(listing.fileUrls.size());
    // The three lists hold the same number of entries as FileCount says, provided the listing has
    // one archive per file; a different number shows when the text is read back.
    const std::string text = "FileCount=" + std::to_string(listing.fileUrls.size()) + ";\r\n" +
                             "CurUrl=" + List(listing.fileUrls) + "\r\n" +
                             "BackupUrl=" + List(noBackups) + "\r\n" +
                             "TorrentUrl=" + List(listing.archiveUrls) + "\r\n" +
                             "DownLoaderVersion=" + listing.downloaderVersion + ";\r\n" +
                             "DownLoaderUrl=" + listing.downloaderUrl + ";\r\n";
    // Has to come before the read-back, because ReadListing cuts the text at this very limit and
    // the complaint would then be about the wrong thing.
    if (text.size() > kMostInfoBytes) {
        error = QStringLiteral(
                    "the information file would have %1 bytes; the downloader reads "
                    "%2: use fewer files, a shorter --base-url, release id or names")
                    .arg(text.size())
                    .arg(kMostInfoBytes);
        return std::nullopt;
    }
    // Catches what the limits cannot: an address "a;b" is written as one entry but its ';' ends
    // the entry early, so the listing read differs from the one given.
    if (!SameListing(ReadListing(text), listing)) {
        error = QStringLiteral(
            "the downloader would read the information file otherwise than "
            "written (an address holding ';' or a line end?)");
        return std::nullopt;
    }
    return text;
}

ReleaseListing ReadListing(const std::string& text) {
    DownloadFileList files;
    // Read as the downloader reads it: the first bytes, as text in the system code page.
    const QString head =
        ansi_to_wide(text.substr(0, std::min(text.size(), kMostInfoBytes)).c_str());
    FillFileList(head, files);
    ReleaseListing listing;
    // File and archive addresses are taken at the same index, so the two lists come out equally
    // long.
    for (uint32_t index = 0; index < files.file_count; ++index) {
        listing.fileUrls.push_back(files.cur_urls[index].toStdString());
        listing.archiveUrls.push_back(files.torrent_urls[index].toStdString());
    }
    const InfoItem version = read_info_item(head, u"DownLoaderVersion");
    const InfoItem program = read_info_item(head, u"DownLoaderUrl");
    // An item with any outcome but Found counts as not published and leaves the field empty.
    listing.downloaderVersion =
        version.outcome == InfoItemOutcome::Found ? version.value.toStdString() : "";
    listing.downloaderUrl =
        program.outcome == InfoItemOutcome::Found ? program.value.toStdString() : "";
    return listing;
}

}  // namespace publish
