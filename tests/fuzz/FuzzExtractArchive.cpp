// ExtractArchive over any bytes as the archive: it may fail, but never write outside its folder.
#include <unzip.h>
#include <QString>

#include <set>
#include <vector>

#include "FuzzSupport.h"
#include "session/ExtractArchive.h"

namespace {

namespace fs = std::filesystem;

// The folder is made on the first input and then shared by every later one in the process, so each
// run has to begin with Fresh().
fuzz::WorkFolder& Work() {
    static fuzz::WorkFolder folder("extract");
    return folder;
}

// The entry names as the archive spells them, for the absolute ones among them.
std::vector<std::string> EntryNames(const fs::path& archive) {
    std::vector<std::string> names;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr) {
        return names;
    }
    // Reading stops at 100 names, so a huge directory can't slow down each input.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && names.size() < 100;
         status = unzGoToNextFile(zip)) {
        char name[1024] = {};
        unz_file_info64 info{};
        // One byte less than the buffer is offered, because minizip leaves out the ending zero
        // when a name fills the space; longer names are cut to 1023 characters.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) ==
            UNZ_OK) {
            names.emplace_back(name);
        }
    }
    unzClose(zip);
    return names;
}

// Absolute paths an entry could name, with and without its drive letter or backslashes.
std::vector<fs::path> AbsoluteTargets(const std::vector<std::string>& names) {
    std::vector<fs::path> targets;
    for (std::string name : names) {
        for (char& c : name) {
            c = c == '\\' ? '/' : c;
        }
        // For example, "C:\a\..\b" has become "C:/a/../b" by now, loses its drive to give
        // "/a/../b", and is kept as "/b".
        if (name.size() > 2 && name[1] == ':') {
            name = name.substr(2);
        }
        if (!name.empty() && name.front() == '/') {
            targets.emplace_back(fs::path(name).lexically_normal());
        }
    }
    return targets;
}

// A walk error ends the listing with what was gathered so far. Links are listed but not followed,
// so the caller can still see them.
std::set<fs::path> Tree(const fs::path& folder) {
    std::set<fs::path> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        paths.insert(it->path());
    }
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& work = Work().Fresh();
    const fs::path archive = work / "package.zip";
    const fs::path outside = work / "outside";
    // Two levels below the work folder, so "../x" lands in outside and "../../x" in work, both
    // still within the tree checked afterwards.
    const fs::path folder = outside / "temp";
    fs::create_directories(outside);
    fuzz::WriteFile(archive, std::string_view(reinterpret_cast<const char*>(data), size));

    // Noted before extraction, since a name such as "/etc" may exist anyway and must not count as
    // written. symlink_status makes a dangling link count as existing too.
    std::vector<std::pair<fs::path, bool>> absolute;
    for (const fs::path& target : AbsoluteTargets(EntryNames(archive))) {
        absolute.emplace_back(target, fs::exists(fs::symlink_status(target)));
    }

    session::ExtractArchive(archive, folder);

    for (const fs::path& path : Tree(work)) {
        // The added slash keeps a sibling such as "temp2" from passing as inside "temp".
        const bool inside = path.native().starts_with(folder.native() + "/");
        fuzz::Check(path == archive || path == outside || path == folder || inside,
                    "something was written outside the folder");
        fuzz::Check(!fs::is_symlink(path), "a link was made");
    }
    for (const auto& [target, existed] : absolute) {
        fuzz::Check(existed || !fs::exists(fs::symlink_status(target)),
                    "an absolute entry name was written");
    }
    return 0;
}
