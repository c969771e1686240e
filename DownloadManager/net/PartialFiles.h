#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The partial files of the HTTP engine: private files in the temporary folder named "http" and
// six random characters. A killed fetch leaves its file behind; the start-up sweeps them.

// Creates a new partial file and stores its path in `path`; 0 or the errno of the failure.
uint32_t CreatePartialFile(std::filesystem::path& path);

// Removes the partial files that nobody changed for a day: regular files of this user, directly
// in the temporary folder, named as partial files are.
void RemoveStalePartialFiles();
