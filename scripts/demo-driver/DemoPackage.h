#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demo {

// A product server's tree as tw-publish wrote it: the site folder served as
// http://127.0.0.1:18238/ (its demo/ is the server root) and the release it publishes.
struct PublishedTree {
    std::filesystem::path site;
    std::string release;

    std::filesystem::path root() const { return site / "demo"; }
    std::filesystem::path releaseFolder() const { return root() / "releases" / release; }
};

// The sample game package of the demo product, published once with tw-publish into a folder of
// the build and reused while its recipe stays the same:
//   <folder>/site/demo/releases/demo-1/   the release: files, torrents, archives, signatures
//   <folder>/site/demo/config/DemoDownloaderInfo.ini (.minisig)   the information file
//   <folder>/release.txt                  what tw-publish release printed
class DemoPackage {
  public:
    // The package in `folder`, published first unless the same recipe made it there; the
    // torrents announce to `trackerUrl`. error() says what failed.
    DemoPackage(std::filesystem::path folder, std::string trackerUrl);

    const std::string& error() const { return error_; }
    PublishedTree tree() const;
    std::filesystem::path file(const std::string& name) const {
        return tree().releaseFolder() / name;
    }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& infoHashes() const { return infoHashes_; }
    // Bytes of all the files.
    uint64_t size() const;

    // Signs the information file again: the demo product takes information files signed at
    // most a day ago, so the package stays and its signature is renewed at every run, as a
    // publisher renews it in time. What failed, or empty.
    std::string Resign() const;
    // The update's server: a tree of its own in `folder` (linked to the package's, so nothing is
    // copied) with a second release of the same files, whose torrents it keeps, and the newer
    // program; tw-publish's lines are printed. What failed, or empty.
    std::string PublishUpdate(const std::filesystem::path& folder, PublishedTree& published) const;

  private:
    std::string Make() const;
    std::string Read();

    std::filesystem::path folder_;
    std::string trackerUrl_;
    std::vector<std::string> names_;
    std::vector<std::string> infoHashes_;
    std::string error_;
};

}  // namespace demo
