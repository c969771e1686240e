#include "InformationFile.h"

#include <glog/logging.h>

#include <algorithm>
#include <optional>

#include "platform/FileOps.h"
#include "platform/TextCodec.h"
#include "platform/UserPaths.h"

namespace {

constexpr size_t kInfoTextLimit = 1024;
constexpr qsizetype kEntryCapacity = 260;  // characters, the terminating NUL included
constexpr long kMaxFiles = 7;

// The list text of an item: from the second character after the key up to the line's LF (a CR
// before it stays). Nothing when the key or the LF is missing or sits at the very start.
std::optional<QStringView> ListText(QStringView text, QStringView key) {
    const qsizetype at = text.indexOf(key);
    if (at <= 0) {
        return std::nullopt;
    }
    const qsizetype lineEnd = text.indexOf(u'\n', at);
    if (lineEnd < 0) {
        return std::nullopt;
    }
    const qsizetype start = at + key.size() + 1;  // the character after the key is skipped unseen
    return start < lineEnd ? text.sliced(start, lineEnd - start) : QStringView();
}

// The decimal number at the start of `text` as strtol reads it (leading white space, a sign, the
// digits up to the first other character, none giving 0), its size capped just above kMaxFiles.
long LeadingNumber(QStringView text) {
    qsizetype at = 0;
    while (at < text.size() && QStringView(u" \t\n\v\f\r").contains(text[at])) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        ++at;
    }
    long size = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        size = std::min(size * 10 + (text[at].unicode() - u'0'), kMaxFiles + 1);
    }
    return negative ? -size : size;
}

// The number of entries to read: the number after the first "=", 0 to 7.
long EntryCount(QStringView text) {
    const qsizetype equals = text.indexOf(u'=');
    const qsizetype semicolon = text.indexOf(u';');
    if (equals <= 0 || semicolon <= 0) {
        LOG(ERROR) << "The count of file is error!";
        return 1;
    }
    const long count = LeadingNumber(text.sliced(equals + 1));
    return count < 0 || count > kMaxFiles ? 1 : count;
}

// Reads list entries one after another, each ended by ";".
class ListReader {
  public:
    explicit ListReader(QStringView list) : list_(list) {}

    // Stores the next entry into `entry`; a list that starts with ";" or has no ";" left gives
    // nothing and keeps its place. An entry too long for the table is skipped unstored.
    void Next(QString& entry) {
        const qsizetype semicolon = list_.indexOf(u';', position_);
        if (semicolon <= 0) {
            return;
        }
        const QStringView found = list_.sliced(position_, semicolon - position_);
        position_ = semicolon + 1;
        if (found.size() < kEntryCapacity) {
            entry = found.toString();
        }
    }

  private:
    QStringView list_;
    qsizetype position_ = 0;
};

}  // namespace

std::filesystem::path info_file_path(const QString& url) {
    const qsizetype slash = std::max(url.lastIndexOf(u'/'), url.lastIndexOf(u'\\'));
    return std::filesystem::path(platform::TempFolder()) / TextToPath(url.sliced(slash + 1));
}

QString read_info_text(const std::filesystem::path& path) {
    const std::string text = platform::ReadFileHead(path, kInfoTextLimit).value_or("");
    return ansi_to_wide(text.c_str());  // up to the first NUL
}

InfoItem read_info_item(QStringView text, QStringView key) {
    const qsizetype at = text.indexOf(key);
    if (at < 0) {
        return {InfoItemOutcome::NoItem, {}};
    }
    const qsizetype equals = text.indexOf(u'=', at);
    if (equals < 0) {
        return {InfoItemOutcome::NoEquals, {}};
    }
    const qsizetype semicolon = text.indexOf(u';', equals);
    if (semicolon < 0) {
        return {InfoItemOutcome::NoSemicolon, {}};
    }
    return {InfoItemOutcome::Found, text.sliced(equals + 1, semicolon - equals - 1).toString()};
}

void FillFileList(QStringView text, DownloadFileList& files) {
    const long count = EntryCount(text);
    files.file_count = count == 0 ? 1 : static_cast<uint32_t>(count);

    const auto current = ListText(text, u"CurUrl");
    if (!current) {
        LOG(ERROR) << "The format 0f CurUrl in the file is error!";
    }
    const auto torrents = ListText(text, u"TorrentUrl");
    if (!torrents) {
        LOG(ERROR) << "The format 0f TorrentUrl in the file is error!";
    }
    ListReader currentReader(current.value_or(QStringView()));
    ListReader torrentReader(torrents.value_or(QStringView()));
    for (long k = 0; k < count; ++k) {
        currentReader.Next(files.cur_urls[static_cast<size_t>(k)]);
        torrentReader.Next(files.torrent_urls[static_cast<size_t>(k)]);
    }
}

namespace {

// Fetches the information file into its local copy: 0, or the fetch's result code.
uint32_t FetchLocalCopy(const std::string& address, const std::filesystem::path& copy,
                        const FetchPolicy& policy) {
    return http_fetch_with_policy(address, copy, WithMaxBytes(policy, kInformationFileMaxBytes));
}

}  // namespace

bool load_downloader_info(const QString& configureFileDownloadUrl, DownloadFileList& files,
                          const FetchPolicy& policy) {
    const std::filesystem::path path = info_file_path(configureFileDownloadUrl);
    const uint32_t result = FetchLocalCopy(wide_to_ansi(configureFileDownloadUrl), path, policy);
    if (result != 0) {
        // A stop is the program closing, not a failed download.
        LOG_IF(ERROR, result != FETCH_ERR_CANCELLED) << "Download Failed!";
        return false;
    }
    FillFileList(read_info_text(path), files);
    return true;
}

InformationCopy FetchInformationFile(const QString& configureFileDownloadUrl,
                                     const ReleaseTrust& trust, const FetchPolicy& policy) {
    using Outcome = InformationCopy::Outcome;
    const std::string address = wide_to_ansi(configureFileDownloadUrl);
    const std::filesystem::path path = info_file_path(configureFileDownloadUrl);
    const uint32_t result = FetchLocalCopy(address, path, policy);
    if (result != 0) {
        return {result == FETCH_ERR_CANCELLED ? Outcome::Stopped : Outcome::FetchFailed, {}, {}};
    }
    const auto release = AcceptInformationFile(trust, address, path, policy, UnixNow());
    if (!release) {
        return {Outcome::Refused, {}, {}};
    }
    return {Outcome::Accepted, *release, read_info_text(path)};
}
