#pragma once

#include <filesystem>

// The folders a trial's program keeps its things in (settings, temporary, data, runtime, home),
// made private under `home`; the process's environment points at them, so every program it
// starts afterwards uses them too.
void UseHome(const std::filesystem::path& home);

// Whole files compared in chunks.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);
