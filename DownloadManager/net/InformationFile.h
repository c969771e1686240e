#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <filesystem>

#include "net/HttpFetch.h"
#include "net/ReleaseTrust.h"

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
std::filesystem::path info_file_path(const QString& url);

// The first 1024 bytes of the file, up to the first NUL, read as text in the system code page:
// the one place where the file's bytes become text. Empty when it cannot be read.
QString read_info_text(const std::filesystem::path& path);

enum class InfoItemOutcome { Found, NoItem, NoEquals, NoSemicolon };

struct InfoItem {
    InfoItemOutcome outcome = InfoItemOutcome::NoItem;
    QString value;  // everything between the "=" and the ";", when found
};

// A downloader item ("DownLoaderVersion", "DownLoaderUrl"): the first occurrence of the key
// anywhere in the text, the first "=" after it and the first ";" after that.
InfoItem read_info_item(QStringView text, QStringView key);

// Reads the file count and the "CurUrl" and "TorrentUrl" lists into `files`; format errors are
// logged and leave the defaults or entries as they were.
void FillFileList(QStringView text, DownloadFileList& files);

// Fetches the information file (at most kInformationFileMaxBytes) into its local copy and fills
// `files` from it; false when the fetch failed or was stopped.
bool load_downloader_info(const QString& configureFileDownloadUrl, DownloadFileList& files,
                          const FetchPolicy& policy = kHttpFetchPolicy);

// The information file as both readers take it: fetched into its local copy, checked against
// the product's trust, and its text.
struct InformationCopy {
    enum class Outcome { Accepted, FetchFailed, Refused, Stopped };
    Outcome outcome = Outcome::FetchFailed;
    AcceptedRelease release;  // when accepted
    QString text;             // when accepted
};

// A refusal is logged with its reason; a failed or stopped fetch is left to the caller to tell.
InformationCopy FetchInformationFile(const QString& configureFileDownloadUrl,
                                     const ReleaseTrust& trust, const FetchPolicy& policy);
