#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PublishTool.h"
#include "ScratchFolder.h"
#include "net/minisign/PublicKeyList.h"
#include "net/minisign/TrustedComment.h"

namespace publish_tests {

// A publisher's folder: a product whose information file lives at <base>/config/Info.ini, its
// unencrypted key, package files, and the server root (site/game) that tw-publish writes.
class Publisher {
  public:
    explicit Publisher(std::string baseUrl = "http://127.0.0.1:18999/game");

    const std::filesystem::path& folder() const { return scratch_.path(); }
    std::filesystem::path product() const { return scratch_ / "product.ini"; }
    std::filesystem::path key() const { return scratch_ / "secret.key"; }
    std::filesystem::path site() const { return scratch_ / "site"; }
    std::filesystem::path root() const { return site() / "game"; }
    std::filesystem::path release(const std::string& id) const { return root() / "releases" / id; }
    std::filesystem::path infoFile() const { return root() / "config" / "Info.ini"; }
    const std::string& baseUrl() const { return baseUrl_; }
    const minisign::PublicKeyList& keys() const { return keys_; }

    // Writes the product's configuration for `baseUrl` (with the key's public half).
    void WriteProduct(const std::string& baseUrl, const std::string& extraLines = "");
    // A package file of `size` pseudo-random bytes in the publisher's folder.
    std::filesystem::path Payload(const std::string& name, uint64_t size, bool executable = false);

    // tw-publish release with the product, the key, the base URL and the root, then `arguments`.
    ToolResult Release(const std::vector<std::string>& arguments) const;

    // The trusted comment of `file`.minisig, verified with the product's key; nothing when it
    // does not verify.
    std::optional<minisign::TrustedComment> Verified(const std::filesystem::path& file) const;

    // Every path under the root with its size and modification time: what a refusal must leave
    // as it was.
    std::string Tree() const;

  private:
    fixtures::ScratchFolder scratch_;
    std::string baseUrl_;
    minisign::PublicKeyList keys_ = minisign::PublicKeyList::Parse("");
};

}  // namespace publish_tests
