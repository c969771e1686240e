#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace demo {

// The sample game package of the demo product, made once with tests/fixtures/make-package into
// a folder of the build and reused while its recipe stays the same:
//   <folder>/site/demo/          the product server's tree (files/, torrents/, config/)
//   <folder>/site/demo/config/DemoDownloaderInfo.ini         names this program's version
//   <folder>/site/demo/config/DemoDownloaderInfo-update.ini  names the newer program's version
//   <folder>/installer/          the installer as made, before make-package copies it in
//   <folder>/hashes.txt          make-package's lines: info-hash and name of every file
class DemoPackage {
  public:
    // The package in `folder`, made first unless the same recipe made it there; the torrents
    // announce to `trackerUrl`. error() says what failed.
    DemoPackage(std::filesystem::path folder, std::string trackerUrl);

    const std::string& error() const { return error_; }
    // Served as http://127.0.0.1:18238/.
    std::filesystem::path site() const { return folder_ / "site"; }
    std::filesystem::path tree() const { return site() / "demo"; }
    std::filesystem::path file(const std::string& name) const { return tree() / "files" / name; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& infoHashes() const { return infoHashes_; }
    // Bytes of all the files.
    uint64_t size() const;

  private:
    std::string Make() const;
    std::string Read();
    std::string SignInformationFiles() const;

    std::filesystem::path folder_;
    std::string trackerUrl_;
    std::vector<std::string> names_;
    std::vector<std::string> infoHashes_;
    std::string error_;
};

}  // namespace demo
