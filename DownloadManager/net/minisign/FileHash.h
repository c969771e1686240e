#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "net/minisign/Types.h"

namespace minisign {

// The BLAKE2b-512 hash of a file's bytes, which a prehashed signature signs. The file is read in
// pieces, never whole; a link is not followed. Nothing (and the reason in `error`) when it cannot
// be read.
std::optional<Digest> HashFile(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace minisign
