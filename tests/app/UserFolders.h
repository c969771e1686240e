#pragma once

#include <cstdlib>
#include <filesystem>

#include "ScratchFolder.h"

// The user's folders of a test inside `scratch` (config, tmp, data, runtime, home, and whatever
// else `extra` names), private to the user, for the test and the programs it starts alike.
inline void UseScratchUserFolders(const std::filesystem::path& scratch,
                                  std::initializer_list<const char*> extra = {}) {
    for (const char* folder : {"config", "tmp", "data", "runtime", "home"}) {
        fixtures::MakePrivateFolder(scratch / folder);
    }
    for (const char* folder : extra) {
        fixtures::MakePrivateFolder(scratch / folder);
    }
    ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    ::setenv("HOME", (scratch / "home").c_str(), 1);
}
