#include "InformationFile.h"

#include <glog/logging.h>

#include <cstdlib>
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
std::optional<std::string_view> ListText(std::string_view text, std::string_view key) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos || at == 0) {
        return std::nullopt;
    }
    const size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t start = at + key.size() + 1;  // the character after the key is skipped unseen
    return start < lineEnd ? text.substr(start, lineEnd - start) : std::string_view();
}

// The number of entries to read: the number after the first "=", 0 to 7.
long EntryCount(std::string_view text) {
    const size_t equals = text.find('=');
    const size_t semicolon = text.find(';');
    if (equals == std::string_view::npos || equals == 0 || semicolon == std::string_view::npos ||
        semicolon == 0) {
        LOG(ERROR) << "The count of file is error!";
        return 1;
    }
    const std::string rest(text.substr(equals + 1));
    const long count = std::strtol(rest.c_str(), nullptr, 10);
    return count < 0 || count > kMaxFiles ? 1 : count;
}

// Reads list entries one after another, each ended by ";".
class ListReader {
  public:
    explicit ListReader(std::string_view list) : list_(list) {}

    // Stores the next entry into `entry`; a list that starts with ";" or has no ";" left gives
    // nothing and keeps its place. An entry too long for the table is skipped unstored.
    void Next(QString& entry) {
        const size_t semicolon = list_.find(';', position_);
        if (semicolon == std::string_view::npos || semicolon == 0) {
            return;
        }
        const std::string narrow(list_.substr(position_, semicolon - position_));
        position_ = semicolon + 1;
        QString wide = ansi_to_wide(narrow.c_str());
        if (wide.size() < kEntryCapacity) {
            entry = std::move(wide);
        }
    }

  private:
    std::string_view list_;
    size_t position_ = 0;
};

}  // namespace

std::string info_file_path(const QString& url) {
    const std::string address = wide_to_ansi(url);
    const size_t slash = address.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    return platform::TempFolder() + name;
}

std::string read_info_text(const std::string& path) {
    const std::string text = platform::ReadFileHead(path, kInfoTextLimit).value_or("");
    return text.substr(0, text.find('\0'));
}

InfoItem read_info_item(std::string_view text, std::string_view key) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return {InfoItemOutcome::NoItem, {}};
    }
    const size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) {
        return {InfoItemOutcome::NoEquals, {}};
    }
    const size_t semicolon = text.find(';', equals);
    if (semicolon == std::string_view::npos) {
        return {InfoItemOutcome::NoSemicolon, {}};
    }
    return {InfoItemOutcome::Found, std::string(text.substr(equals + 1, semicolon - equals - 1))};
}

void fill_file_list(std::string_view text, DownloadFileList& files) {
    const long count = EntryCount(text);
    files.file_count = count == 0 ? 1 : static_cast<uint32_t>(count);

    const auto current = ListText(text, "CurUrl");
    if (!current) {
        LOG(ERROR) << "The format 0f CurUrl in the file is error!";
    }
    const auto torrents = ListText(text, "TorrentUrl");
    if (!torrents) {
        LOG(ERROR) << "The format 0f TorrentUrl in the file is error!";
    }
    ListReader currentReader(current.value_or(std::string_view()));
    ListReader torrentReader(torrents.value_or(std::string_view()));
    for (long k = 0; k < count; ++k) {
        currentReader.Next(files.cur_urls[static_cast<size_t>(k)]);
        torrentReader.Next(files.torrent_urls[static_cast<size_t>(k)]);
    }
}

bool load_downloader_info(const QString& configureFileDownloadUrl, DownloadFileList& files,
                          const FetchPolicy& policy) {
    const std::string path = info_file_path(configureFileDownloadUrl);
    const uint32_t result = http_fetch_with_policy(wide_to_ansi(configureFileDownloadUrl), path,
                                                   WithMaxBytes(policy, kInformationFileMaxBytes));
    if (result != 0) {
        // A stop is the program closing, not a failed download.
        LOG_IF(ERROR, result != FETCH_ERR_CANCELLED) << "Download Failed!";
        return false;
    }
    fill_file_list(read_info_text(path), files);
    return true;
}
