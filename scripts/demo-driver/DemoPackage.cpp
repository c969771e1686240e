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
constexpr int kLayout = 3;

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

void WriteInstaller(const fs::path& path, uint64_t size) {
    const fs::path padding = path.string() + ".padding";
    const std::string script = kInstaller;
    fixtures::WritePayload(padding, "installer", size - script.size());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << script << std::ifstream(padding, std::ios::binary).rdbuf();
    }
    fs::remove(padding);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

DemoPackage::DemoPackage(fs::path folder, std::string trackerUrl)
    : folder_(std::move(folder)), trackerUrl_(std::move(trackerUrl)) {
    const fs::path recipe = folder_ / "recipe";
    if (!fs::exists(recipe) || fixtures::ReadFile(recipe) != Recipe(trackerUrl_)) {
        Say("making the sample package (once; it stays in " + folder_.string() + ")");
        error_ = Make();
        if (!error_.empty()) {
            return;
        }
        fixtures::WriteFile(recipe, Recipe(trackerUrl_));
    }
    error_ = Read();
    if (error_.empty()) {
        error_ = SignInformationFiles();
    }
}

std::string DemoPackage::Make() const {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(tree() / "files");
    fs::create_directories(folder_ / "installer");
    std::vector<std::string> common = {MAKE_PACKAGE_PATH, tree().string(), kBaseUrl};
    for (const PackageFile& entry : kFiles) {
        const uint64_t size = entry.mebibytes << 20;
        // The data files are written where they are served, which make-package leaves as they
        // are; the installer is published as a publisher would, copied in executable.
        fs::path path = file(entry.name);
        if (std::string(entry.name).ends_with(".exe")) {
            path = folder_ / "installer" / entry.name;
            WriteInstaller(path, size);
        } else {
            fixtures::WritePayload(path, entry.name, size);
        }
        common.push_back(path.string());
    }
    common.insert(common.end(),
                  {"--tracker", trackerUrl_, "--product", kDemoProduct, "--release", kDemoRelease});
    std::vector<std::string> current = common;
    current.insert(current.end(), {"--info-name", kInfoName, "--downloader-version", TW_VERSION});
    std::vector<std::string> update = common;
    update.insert(update.end(),
                  {"--info-name", kUpdateInfoName, "--downloader-version", TW_NEXT_VERSION});
    if (Run(current, folder_ / "hashes.txt") != 0 || Run(update, "/dev/null") != 0) {
        return "make-package failed";
    }
    return {};
}

// The product trusts an information file signed at most a day ago: the package stays, its
// information files are signed again at every run, as a publisher re-signs them in time. Both
// are served under the one name the product knows.
std::string DemoPackage::SignInformationFiles() const {
    for (const char* name : {kInfoName, kUpdateInfoName}) {
        const fs::path file = tree() / "config" / name;
        if (Run({TW_SOURCE_DIR "/scripts/sign-update", "--product", kDemoProduct, "--release",
                 kDemoRelease, "--name", kInfoName, file.string()},
                "/dev/null") != 0) {
            return "scripts/sign-update failed on " + file.string();
        }
    }
    return {};
}

std::string DemoPackage::Read() {
    std::istringstream lines(fixtures::ReadFile(folder_ / "hashes.txt"));
    for (std::string hash, name; lines >> hash >> name;) {
        infoHashes_.push_back(hash);
        names_.push_back(name);
    }
    return names_.size() == std::size(kFiles)
               ? ""
               : "the package in " + folder_.string() + " is incomplete: remove it";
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
