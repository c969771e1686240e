#pragma once

#include <cstddef>
#include <string_view>

// Reads `key` of `section` from INI text into `out` (at most capacity - 1 bytes plus a NUL).
// Returns 1 when found; otherwise copies `defaultValue` (cut to fit) and returns 0. The scan keeps
// the product configuration's loose rules: section and key names match by prefix, an empty header
// answers any section, later matching sections are searched too, values are not trimmed.
int ReadIniValue(const char* section, const char* key, char* out, size_t capacity,
                 const char* defaultValue, std::string_view text);
