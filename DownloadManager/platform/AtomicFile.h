#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace platform {

// Writes every byte to `fd`, going on after interrupted and partial writes.
bool WriteAll(int fd, std::string_view bytes);

// Creates a private file named `prefix` plus six random characters in `folder` and stores its
// path in `path`; the descriptor is invalid when that fails.
UniqueFd CreateTemporaryIn(const std::filesystem::path& folder, std::string_view prefix,
                           std::filesystem::path& path);

// Creates a hidden, uniquely named file in `target`'s folder (so a rename over `target` stays on
// one filesystem) and stores its path in `path`; the descriptor is invalid when that fails.
UniqueFd CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& path);

// Syncs the folder entry of `file`, so that a rename or creation in it survives a power cut.
void SyncFolderOf(const std::filesystem::path& file);

// Replaces `target` with `bytes` so that a reader sees either the old or the new content, never a
// mix: the bytes go to a temporary file in the same folder, are synced, and renamed over the
// target. The folder entry is synced too, so the rename survives a power cut.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         unsigned mode = 0600);

namespace testing {
// Called after the temporary file is complete and before the rename; lets a test die there.
void SetBeforeRenameHook(void (*hook)());
}  // namespace testing

}  // namespace platform
