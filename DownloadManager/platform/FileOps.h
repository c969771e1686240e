#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// File operations with the meanings the downloader relies on. Those answering
// an int return 0 on success or the
// errno of the failing call. A file is "read-only" when its owner may not write it; like the
// read-only attribute elsewhere, it protects the file from deletion by these functions (not from
// being replaced by a rename).
namespace platform {

// The first `limit` bytes of a file, all of it when shorter; nothing when it cannot be opened or
// read.
std::optional<std::string> ReadFileHead(const std::filesystem::path& path, size_t limit);

bool FileExists(const std::filesystem::path& path);

// Gives the owner write permission back, like clearing the read-only attribute.
int ClearReadOnly(const std::filesystem::path& path);

// Deletes a file; fails with EACCES on a read-only file and EISDIR on a folder.
int RemoveFile(const std::filesystem::path& path);

// Copies `from` to the new file `to` with the same permission bits; fails with EEXIST when `to`
// exists. A half-written copy is removed.
int CopyFileExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames within one filesystem; fails with EEXIST when `to` exists.
int MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file; fails with EEXIST when something exists at `path`.
int CreateNewFile(const std::filesystem::path& path);

// Puts the complete file `from` in place of `to` in one step: `from` is synced and renamed over
// `to`. Across filesystems it is copied into a temporary file beside `to`, synced and renamed
// over `to`, then `from` is deleted. On failure `to` is unchanged and `from` is kept.
int ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
