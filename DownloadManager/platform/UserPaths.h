#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/PrivateFolder.h"

// Where this program keeps per-user files. One function per location, so that another platform
// can map each back to its own place.
namespace platform {

// The user's home folder ($HOME, else the password database).
std::filesystem::path HomeFolder();

// $XDG_CONFIG_HOME when absolute, else ~/.config: the root of the settings store.
std::filesystem::path ConfigHome();

// $XDG_DATA_HOME when absolute, else ~/.local/share: per-user application data.
std::filesystem::path DataHome();

// The per-user temporary folder, always ending in "/": $TMPDIR (when absolute) if it is this
// user's and nobody else may write it, else the folder "tw-<uid>" inside $TMPDIR or /tmp, created
// 0700. A folder that fails the check (another owner, writable by others, a link) is never used:
// the process then makes a new one of its own beside it ("tw-<uid>-" and six random characters)
// and logs that. When no folder can be had at all, the answer is a path under which nothing can be
// created.
std::string TempFolder();

// TempFolder(), opened and checked, for making files in it by descriptor.
std::error_code OpenTempFolder(PrivateFolder& folder);

// $XDG_RUNTIME_DIR when it is private to the user, else a private folder in the temporary folder;
// empty when neither can be had safely.
std::filesystem::path RuntimeFolder();

// The running program file (/proc/self/exe).
std::filesystem::path ProgramPath();

// The product's temporary folder: TempFolder() followed by the product name, as start-up sets it
// once; the log folder and the download's working folder. Before start-up sets it, the name
// "RIRevadodora" is used. It is made 0700 and checked like TempFolder(): a folder of that name
// that fails the check is left alone for a new one of the process's own (the name, "-" and six
// random characters), which is logged.
void SetProductName(const std::string& productName);
std::string ProductTempFolder();

// ProductTempFolder(), opened and checked.
std::error_code OpenProductTempFolder(PrivateFolder& folder);

// Creates `folder` and its missing parents with mode 0700; succeeds when it is a folder after.
std::error_code CreatePrivateFolder(const std::filesystem::path& folder);

}  // namespace platform
