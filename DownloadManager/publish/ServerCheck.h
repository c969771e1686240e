#pragma once

#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>

#include "net/HttpFetch.h"
#include "net/minisign/PublicKeyList.h"
#include "net/minisign/TrustedComment.h"
#include "publish/InformationText.h"

namespace publish {

// What `tw-publish check` checks against.
struct CheckTarget {
    std::string infoUrl;
    std::string product;  // empty when not known: then the information file's signature says it
    minisign::PublicKeyList keys = minisign::PublicKeyList::Parse("");  // none: not verified
    int64_t releaseFloor = 0;    // the product's: its fresh players refuse files signed before
    int64_t infoMaxAgeDays = 0;  // the product's: its players refuse older information files
    int timeoutSeconds = 10;
};

// Fetches a live product server as the downloader would, one attempt per item with a short
// time-out, and prints one line per check, "ok   <what> <address> (...)" or
// "FAIL <what> <address>: <reason>": the information file and its signature; per package file
// its archive and the archive's signature (its name, the information file's release), the
// torrent inside (its name, one file) and a piece of every web seed it names (206 with the
// right Content-Range, the bytes of the piece's hash, strong validators); the downloader and its
// signature (its name, the release and the announced version) when one is announced.
class ServerCheck {
  public:
    explicit ServerCheck(CheckTarget target);

    // True when every check passed.
    bool Run();
    int checks() const { return checks_; }
    int failures() const { return failures_; }

  private:
    struct Expected {
        std::string name;
        std::optional<std::string> version;
    };

    bool Report(bool ok, const QString& what, const std::string& address, const QString& detail);
    // The resource at `address`, at most `maxBytes` of it as the downloader takes it.
    std::optional<std::filesystem::path> Fetch(const QString& what, const std::string& address,
                                               const std::string& name, int64_t maxBytes);
    // The signature at `address`.minisig of the fetched `file`: verified, and its comment binding
    // what `expected` says and the release of the information file.
    std::optional<minisign::TrustedComment> CheckSignature(const std::string& address,
                                                           const std::filesystem::path& file,
                                                           const Expected& expected);
    void CheckInformationFile();
    void CheckPackageFile(size_t index);
    void CheckWebSeed(const std::string& torrent, const std::string& address);
    void CheckDownloader();

    CheckTarget target_;
    FetchPolicy policy_;
    QTemporaryDir folder_;
    std::optional<ReleaseListing> listing_;
    std::string release_;  // the information file's, once its signature is read
    int checks_ = 0;
    int failures_ = 0;
};

}  // namespace publish
