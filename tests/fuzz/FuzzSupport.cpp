/*
 * Gives each fuzzing process a scratch folder named after its process id, wiped when made, on
 * every Fresh() and at destruction, and writes input files, aborting the run when a write fails.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <fstream>

namespace fuzz {

namespace fs = std::filesystem;

WorkFolder::WorkFolder(std::string_view name)
    : path_(fs::temp_directory_path() /
            ("tw-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

const fs::path& WorkFolder::Fresh() {
    for (const auto& entry : fs::directory_iterator(path_)) {
        fs::remove_all(entry.path());
    }
    return path_;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the check, since a buffered write may fail only on reaching the file.
    Check(static_cast<bool>(out.flush()), "cannot write the input file");
}

}  // namespace fuzz
