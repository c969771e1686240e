#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace session {

// Where one package file's pieces go: the archive fetched into the product's temporary folder,
// the torrent unpacked from it, the kit's resume file, and the file's content in the save folder.
struct PackagePaths {
    std::filesystem::path archive;  // temp/name
    std::filesystem::path torrent;  // the archive with ".zip" replaced by ".torrent"
    std::filesystem::path resume;   // temp/name cut before its first ".zip", then ".twbt"
    std::filesystem::path target;   // the save folder, then the torrent's name without ".torrent"
};

// The paths for a torrent address, name being the text after its last '/'. Nothing when there is
// no '/', or when the name cannot stand for a file of its own in the temporary folder: empty,
// "." or "..", holding a backslash, or leaving no name for the target (a bare ".zip").
std::optional<PackagePaths> MakePackagePaths(const QString& torrentUrl,
                                             const std::filesystem::path& tempFolder,
                                             const std::filesystem::path& saveFolder);

}  // namespace session
