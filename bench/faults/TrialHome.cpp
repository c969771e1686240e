/*
 * Gives a trial private folders with an environment that points there, and compares two files byte
 * by byte.
 */
#include "TrialHome.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "ScratchFolder.h"

namespace fs = std::filesystem;

void UseHome(const fs::path& home) {
    for (const char* folder : {"config", "tmp", "data", "runtime", "home"}) {
        fixtures::MakePrivateFolder(home / folder);
    }
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("HOME", (home / "home").c_str(), 1);
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    // The sizes are compared only once both files have opened, since file_size throws for a
    // missing one.
    if (!left || !right || fs::file_size(a) != fs::file_size(b)) {
        return false;
    }
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        // The last read comes up short and ends the loop, so gcount bounds the comparison: 2.5 MiB
        // is read as 1, 1 and 0.5 MiB, with old bytes behind the last part.
        if (left.gcount() != right.gcount() ||
            !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) {
            return false;
        }
    }
    return true;
}
