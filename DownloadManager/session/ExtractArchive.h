#pragma once

#include <cstdint>
#include <filesystem>

namespace session {

// What an archive may hold at most: the torrent archives are small, so anything bigger is not one.
inline constexpr int kMaxArchiveEntries = 64;
inline constexpr uint64_t kMaxArchiveBytes = uint64_t{64} << 20;  // unpacked
// The most a torrent archive may have as it is fetched: its entries and the archive's own records.
inline constexpr int64_t kArchiveFetchMaxBytes = int64_t{65} << 20;

// Creates `folder` (one level, an existing one is fine) and extracts every entry of the ZIP
// archive into it, with sub-folders for names holding '/' or '\'. Names are UTF-8 when the entry
// says so (general-purpose bit 11), else in the locale's encoding; each file gets the entry's
// modification time, read as local time. True when every entry was extracted, an empty archive
// included. An archive that cannot be opened, an entry that fails, and any archive that could write
// outside `folder` (names that climb out, absolute names, drive letters, links or other special
// entries), holds more than kMaxArchiveEntries entries or unpacks to more than kMaxArchiveBytes
// give false; those refused in advance write nothing.
bool ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace session
