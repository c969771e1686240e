#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/HttpFetch.h"

// Rows of the file table (and of the information table); a package has 1 to 7 files.
inline constexpr size_t kFileTableEntries = 8;

// The most an information file may have: its readers look at the first 1,024 bytes only.
inline constexpr int64_t kInformationFileMaxBytes = int64_t{64} << 10;

// What the downloader-information file says about the package: how many files there are and, per
// file, its current address and its torrent's address (at most 259 characters each).
struct DownloadFileList {
    uint32_t file_count = 1;
    std::array<QString, kFileTableEntries> cur_urls;
    std::array<QString, kFileTableEntries> torrent_urls;
};

// Where the local copy of the information file at `url` lives: the temporary folder followed by
// the last path component of the address.
std::string info_file_path(const QString& url);

// The first 1024 bytes of the file, up to the first NUL; empty when it cannot be read.
std::string read_info_text(const std::string& path);

enum class InfoItemOutcome { Found, NoItem, NoEquals, NoSemicolon };

struct InfoItem {
    InfoItemOutcome outcome = InfoItemOutcome::NoItem;
    std::string value;  // everything between the "=" and the ";", when found
};

// A downloader item ("DownLoaderVersion", "DownLoaderUrl"): the first occurrence of the key
// anywhere in the text, the first "=" after it and the first ";" after that.
InfoItem read_info_item(std::string_view text, std::string_view key);

// Reads the file count and the "CurUrl" and "TorrentUrl" lists into `files`; format errors are
// logged and leave the defaults or entries as they were.
void fill_file_list(std::string_view text, DownloadFileList& files);

// Fetches the information file (at most kInformationFileMaxBytes) into its local copy and fills
// `files` from it; false when the fetch failed or was stopped.
bool load_downloader_info(const QString& configureFileDownloadUrl, DownloadFileList& files,
                          const FetchPolicy& policy = kHttpFetchPolicy);
