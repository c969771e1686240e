/*
 * Makes the demo's package by running tw-publish over generated files, and keeps it between runs.
 * The constructor compares a stored recipe with the current one, calls Make when they differ, and
 * then Read takes the torrents' names and hashes from what tw-publish printed. Those names are
 * what size() and PublishUpdate work from, so error() must be empty before either is used. Resign
 * and PublishUpdate run tw-publish again on a tree that already exists.
 */
#include "DemoPackage.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Commands.h"
#include "DemoServer.h"
#include "ScratchFolder.h"
#include "TestTorrent.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

struct PackageFile {
    const char* name;
    uint64_t mebibytes;
};

// Two data files and the installer, a few hundred MiB in all.
constexpr PackageFile kFiles[] = {{"data1.pak", 128}, {"data2.pak", 96}, {"setup.exe", 32}};

// The installer's script; the pseudo-random bytes after "exit" only give it an installer's size.
constexpr char kInstaller[] = R"sh(#!/bin/sh
# The demo package's installer. It installs nothing: it writes a marker file beside itself and
# says so.
marker="$(dirname "$0")/installed.txt"
echo "Demo Vale, installed by $0 on $(date)" > "$marker"
echo "setup.exe: the demo installer installed nothing; it wrote $marker"
exit 0
)sh";

// Counts up when the way the package is made changes, so that an older one is made again.
constexpr int kLayout = 4;

// The text that decides whether a stored package still fits: a change of a file's name or size,
// the tracker, either version or the installer's script makes it differ, and the package is made
// again. A change in how Make works does not show here by itself, so kLayout has to be raised for
// it.
std::string Recipe(const std::string& trackerUrl) {
    std::ostringstream recipe;
    recipe << "layout " << kLayout << '\n';
    for (const PackageFile& entry : kFiles) {
        recipe << entry.name << ' ' << entry.mebibytes << " MiB\n";
    }
    recipe << "tracker " << trackerUrl << "\nversion " << TW_VERSION << "\nupdate "
           << TW_NEXT_VERSION << '\n'
           << kInstaller;
    return recipe.str();
}

// `size` must be larger than the script, as the subtraction is unsigned. The script comes first in
// the file and ends with "exit 0", so the shell stops before it reaches the padding.
void WriteInstaller(const fs::path& path, uint64_t size) {
    const fs::path padding = path.string() + ".padding";
    const std::string script = kInstaller;
    fixtures::WritePayload(padding, "installer", size - script.size());
    {
        // The inner scope closes the file, and so writes it out, before the padding is removed.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << script << std::ifstream(padding, std::ios::binary).rdbuf();
    }
    fs::remove(padding);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// tw-publish with the demo product's configuration and the test key.
std::vector<std::string> Publish(const char* command) {
    return {TW_PUBLISH, command, "--product", kDemoProductFile, "--key", kDemoKey};
}

}  // namespace

DemoPackage::DemoPackage(fs::path folder, std::string trackerUrl)
    : folder_(std::move(folder)), trackerUrl_(std::move(trackerUrl)) {
    const fs::path recipe = folder_ / "recipe";
    if (!fs::exists(recipe) || fixtures::ReadFile(recipe) != Recipe(trackerUrl_)) {
        Say("publishing the sample package with tw-publish (once; it stays in " + folder_.string() +
            ")");
        error_ = Make();
        if (!error_.empty()) {
            return;
        }
        // The recipe is written last: a run that fails or is stopped inside Make leaves none
        // behind, so the next run starts again.
        fixtures::WriteFile(recipe, Recipe(trackerUrl_));
    }
    error_ = Read();
}

PublishedTree DemoPackage::tree() const {
    return {folder_ / "site", kDemoRelease};
}

// The files are made where tw-publish takes them from, published (copied into the release, the
// installer executable as it is) and then removed: the release holds them.
std::string DemoPackage::Make() const {
    std::error_code ignored;
    // Everything goes, the old recipe included, so nothing of an earlier package can mix with the
    // new one.
    fs::remove_all(folder_, ignored);
    const fs::path made = folder_ / "made";
    fs::create_directories(made);
    std::vector<std::string> release = Publish("release");
    release.insert(release.end(),
                   {"--base-url", kBaseUrl, "--out", tree().root().string(), "--release",
                    kDemoRelease, "--tracker", trackerUrl_, "--piece-kib", "256"});
    for (const PackageFile& entry : kFiles) {
        const fs::path path = made / entry.name;
        // Mebibytes to bytes: 128 << 20 is 134217728.
        const uint64_t size = entry.mebibytes << 20;
        if (std::string(entry.name).ends_with(".exe")) {
            WriteInstaller(path, size);
        } else {
            fixtures::WritePayload(path, entry.name, size);
        }
        release.push_back(path.string());
    }
    // The output is kept in the folder because Read needs it in later runs too, when nothing is
    // published.
    const int published = Run(release, folder_ / "release.txt");
    fs::remove_all(made, ignored);
    return published == 0 ? "" : "tw-publish release failed";
}

std::string DemoPackage::Read() {
    std::istringstream lines(fixtures::ReadFile(folder_ / "release.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, hash, name;
        // A line counts when it has at least three words and the first is "torrent": the second is
        // then the info hash and the third the file's name. Both lists grow together, so an index
        // means the same file in each.
        if (words >> first >> hash >> name && first == "torrent") {
            infoHashes_.push_back(hash);
            names_.push_back(name);
        }
    }
    // One torrent is expected for each entry of kFiles; any other number means that the package
    // cannot be used.
    return names_.size() == std::size(kFiles)
               ? ""
               : "the package in " + folder_.string() + " is incomplete: remove it";
}

std::string DemoPackage::Resign() const {
    std::vector<std::string> resign = Publish("resign");
    resign.insert(resign.end(), {"--out", tree().root().string()});
    // The output is dropped, so release.txt keeps the lines of the release that Read depends on.
    return Run(resign, "/dev/null") == 0 ? "" : "tw-publish resign failed";
}

std::string DemoPackage::PublishUpdate(const fs::path& folder, PublishedTree& published) const {
    std::error_code failed;
    fs::remove_all(folder, failed);
    fs::create_directories(folder);
    // Set before tw-publish runs, because the paths below are built from it; the caller must look
    // at the returned text before using it.
    published = {folder / "site", kDemoUpdateRelease};
    fs::copy(tree().site, published.site,
             fs::copy_options::recursive | fs::copy_options::create_hard_links, failed);
    const fs::path program = folder / "program" / "tw-download";
    fs::create_directories(program.parent_path());
    fs::copy_file(NEXT_PROGRAM, program, failed);
    if (failed) {
        return "cannot lay out the update's tree: " + failed.message();
    }
    std::vector<std::string> release = Publish("release");
    release.insert(release.end(),
                   {"--base-url", kBaseUrl, "--out", published.root().string(), "--release",
                    kDemoUpdateRelease, "--tracker", trackerUrl_, "--downloader", program.string(),
                    "--downloader-version", TW_NEXT_VERSION});
    // The files are named by their place in the old release inside the new tree, where the copy
    // above put links to them.
    for (const std::string& name : names_) {
        release.push_back((published.root() / "releases" / kDemoRelease / name).string());
    }
    const int status = RunAndRelay(release, folder / "release.txt", "tw-publish: ");
    return status == 0 ? "" : "tw-publish release of the update failed";
}

uint64_t DemoPackage::size() const {
    uint64_t bytes = 0;
    for (const std::string& name : names_) {
        std::error_code error;
        bytes += fs::file_size(file(name), error);
    }
    return bytes;
}

}  // namespace demo
