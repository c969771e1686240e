#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace publish {

// Where a product server's files live, on disk under SERVER_ROOT and as addresses under the
// base URL at which SERVER_ROOT is served:
//   <root>/releases/<release id>/   one release: its files, torrents, archives, signatures
//   <root>/<info path>              the information file at its fixed address (the product's
//                                   configureFileDownloadUrl), and its signature beside it
class ServerLayout {
  public:
    // Nothing, with the reason in `error`, when `baseUrl` is not an http(s) address fit for the
    // information file's lists, or the information file's address is not under it.
    static std::optional<ServerLayout> Make(const QString& baseUrl, std::filesystem::path root,
                                            const std::string& infoUrl, QString& error);

    // The layout of a server root that `release` wrote, its base URL read back from the
    // releases' copies of the information file: the one under which the information file is
    // published in the root.
    static std::optional<ServerLayout> FromRoot(std::filesystem::path root,
                                                const std::string& infoUrl, QString& error);

    const std::string& baseUrl() const { return baseUrl_; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path releases() const { return root_ / "releases"; }
    std::filesystem::path releaseFolder(const std::string& id) const { return releases() / id; }
    std::string releaseUrl(const std::string& id) const { return baseUrl_ + "/releases/" + id; }

    const std::string& infoUrl() const { return infoUrl_; }
    // The last part of its address: the name its signature carries.
    std::string infoName() const;
    std::filesystem::path infoFile() const { return root_ / infoPath_; }

    // The release a published address of this server names ("<base>/releases/<id>/..."), if
    // any.
    std::optional<std::string> ReleaseOf(const std::string& address) const;

  private:
    ServerLayout(std::string baseUrl, std::filesystem::path root, std::string infoUrl,
                 std::string infoPath)
        : baseUrl_(std::move(baseUrl)),
          root_(std::move(root)),
          infoUrl_(std::move(infoUrl)),
          infoPath_(std::move(infoPath)) {}

    std::string baseUrl_;  // without a trailing '/'
    std::filesystem::path root_;
    std::string infoUrl_;
    std::string infoPath_;  // relative to the root
};

// Why `name` cannot be a published file's name, or nothing when it can: letters, digits and the
// marks an address's path takes unencoded ("-._~!$&'()*+,=:@", not ';', which separates the
// information file's entries), not starting with '.', without ".zip" or ".torrent" (the
// downloader derives the torrent's and the target's names by replacing them) and not ending in
// ".minisig".
std::optional<QString> FileNameProblem(const std::string& name);

// Why `id` cannot be a release id, or nothing when it can: 1 to 64 letters, digits and "._-",
// not starting with '.'.
std::optional<QString> ReleaseIdProblem(const std::string& id);

}  // namespace publish
