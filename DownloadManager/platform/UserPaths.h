#pragma once

#include <filesystem>
#include <string>

// Where this program keeps per-user files. One function per location, so that another platform
// can map each back to its own place.
namespace platform {

// The user's home folder ($HOME, else the password database).
std::filesystem::path HomeFolder();

// $XDG_CONFIG_HOME when absolute, else ~/.config: the root of the settings store.
std::filesystem::path ConfigHome();

// $XDG_DATA_HOME when absolute, else ~/.local/share: per-user application data.
std::filesystem::path DataHome();

// The per-user temporary folder ($TMPDIR when absolute, else /tmp), always ending in "/".
std::string TempFolder();

// $XDG_RUNTIME_DIR when usable, else a private folder in the temporary folder; empty when
// neither can be had safely.
std::filesystem::path RuntimeFolder();

// The running program file (/proc/self/exe).
std::filesystem::path ProgramPath();

// The product's temporary folder: TempFolder() followed by the product name, as start-up sets it
// once; the log folder and the download's working folder. Before start-up sets it, the name
// "RIRevadodora" is used.
void SetProductName(const std::string& productName);
std::string ProductTempFolder();

// Creates `folder` and its missing parents with mode 0700. True when it exists as a folder after.
bool EnsurePrivateFolder(const std::filesystem::path& folder);

}  // namespace platform
