#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace publish {

// The archive the downloader fetches for a package file: a ZIP holding one entry, the file's
// torrent, made and read with minizip.
bool WriteTorrentArchive(const std::filesystem::path& archive, const std::string& entryName,
                         std::string_view torrent, QString& error);

struct ArchiveEntry {
    std::string name;
    std::string bytes;
};

// The one entry of an archive; nothing, with the reason in `error`, when it cannot be read or
// holds anything but one entry of at most `largest` bytes.
std::optional<ArchiveEntry> ReadTorrentArchive(const std::filesystem::path& archive, QString& error,
                                               uint64_t largest = 64u << 20);

}  // namespace publish
