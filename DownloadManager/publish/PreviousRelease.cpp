/*
 * Reads the server's current information file and traces its addresses back to release folders
 * under the server root. An address that belongs to no release of this layout, or whose name is
 * not acceptable, is left out of the files but stays in the listing. Without a readable
 * information file everything stays empty.
 */
#include "PreviousRelease.h"

#include "platform/FileOps.h"

namespace publish {
namespace {

// Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole text is answered;
// "a/b.zip" gives "b.zip".
std::string LastPart(const std::string& address) {
    return address.substr(address.rfind('/') + 1);
}

}  // namespace

PreviousRelease ReadPreviousRelease(const ServerLayout& layout) {
    PreviousRelease previous;
    const auto text = platform::ReadFileHead(layout.infoFile(), kMostInfoBytes);
    if (!text) {
        return previous;
    }
    previous.listing = ReadListing(*text);
    for (const std::string& address : previous.listing->fileUrls) {
        const auto release = layout.ReleaseOf(address);
        const std::string name = LastPart(address);
        if (!release || FileNameProblem(name)) {
            continue;
        }
        const auto folder = layout.releaseFolder(*release);
        // If two addresses end in the same name, the later one replaces the earlier.
        previous.files[name] = {*release, folder / name, folder / (name + ".torrent")};
    }
    const std::string& program = previous.listing->downloaderUrl;
    if (const auto release = layout.ReleaseOf(program)) {
        const std::string name = LastPart(program);
        if (!FileNameProblem(name)) {
            previous.downloader =
                PreviousRelease::Downloader{*release, name, previous.listing->downloaderVersion,
                                            layout.releaseFolder(*release) / name};
        }
    }
    return previous;
}

}  // namespace publish
