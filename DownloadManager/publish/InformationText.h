#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace publish {

// What an information file lists: per package file its web seed and its torrent archive, and
// the current downloader's version and address (empty when none is published).
struct ReleaseListing {
    std::vector<std::string> fileUrls;
    std::vector<std::string> archiveUrls;
    std::string downloaderVersion;
    std::string downloaderUrl;
};

// The most the downloader takes: files, bytes of the whole file, characters of an address in a
// list, bytes of the version, bytes of the downloader's address.
inline constexpr size_t kMostFiles = 7;
inline constexpr size_t kMostInfoBytes = 1024;
inline constexpr size_t kLongestListEntry = 259;
inline constexpr size_t kLongestVersion = 63;
inline constexpr size_t kLongestDownloaderUrl = 255;

// The information file's text (one item a line, CR LF), or nothing with the reason in `error`
// when the downloader would not read the listing whole: more files than it takes, an address
// or a version longer than its readers take, or a file beyond 1024 bytes. The text is read
// back with the downloader's own readers before it is answered.
std::optional<std::string> ComposeInformationFile(const ReleaseListing& listing, QString& error);

// The listing an information file's text gives the downloader's readers.
ReleaseListing ReadListing(const std::string& text);

}  // namespace publish
