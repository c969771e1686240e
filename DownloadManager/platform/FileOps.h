#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// File operations with the meanings the downloader relies on. Those answering an int return 0 on
// success or the errno of the failing call. A file is "read-only" when its owner may not write it;
// like the read-only attribute elsewhere, it protects the file from deletion by these functions
// (not from being replaced by a rename).
namespace platform {

// The first `limit` bytes of a file, all of it when shorter; nothing when it cannot be opened or
// read.
std::optional<std::string> ReadFileHead(const std::filesystem::path& path, size_t limit);

bool FileExists(const std::filesystem::path& path);

// The size of the regular file at `path` (a link is not followed); EINVAL for anything else.
int FileSize(const std::filesystem::path& path, int64_t& size);

// Gives the owner write permission back, like clearing the read-only attribute.
int ClearReadOnly(const std::filesystem::path& path);

// Deletes a file; fails with EACCES on a read-only file and EISDIR on a folder.
int RemoveFile(const std::filesystem::path& path);

// Copies `from` to the new file `to` with the same permission bits; fails with EEXIST when `to`
// exists. A half-written copy is removed.
int CopyFileExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes `to` a second name of the file `from` (a hard link), or where that cannot be, a copy of
// it as CopyFileExclusive makes; fails with EEXIST when `to` exists.
int LinkOrCopyExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `program` the permission bits of `model` (0700 when `model` cannot be read), and always
// lets its owner read and run it.
int MakeExecutableLike(const std::filesystem::path& program, const std::filesystem::path& model);

// Creates a new private (0600) file named `prefix` plus six random characters in `folder` and
// stores its path in `path`.
int CreateTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                        std::filesystem::path& path);

// As CreateTemporaryFile, a hidden file in the folder of `target`, so that a rename over
// `target` stays on one filesystem.
int CreateTemporaryFileBeside(const std::filesystem::path& target, std::filesystem::path& path);

// Removes the regular files of this user directly in `folder` whose names `matches` accepts and
// which nobody changed for `age`; links and folders are left alone. Answers the errno of
// reading the folder; a file that cannot be removed is passed over.
int RemoveOldFiles(const std::filesystem::path& folder,
                   const std::function<bool(std::string_view name)>& matches,
                   std::chrono::seconds age);

// Renames within one filesystem; fails with EEXIST when `to` exists.
int MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file; fails with EEXIST when something exists at `path`.
int CreateNewFile(const std::filesystem::path& path);

// Puts the complete file `from` in place of `to` in one step: `from` is synced and renamed over
// `to`. Across filesystems it is copied into a temporary file beside `to`, synced and renamed
// over `to`, then `from` is deleted. On failure `to` is unchanged and `from` is kept.
int ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
