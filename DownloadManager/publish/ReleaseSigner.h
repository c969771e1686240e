#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "net/minisign/SecretKey.h"
#include "net/minisign/TrustedComment.h"

namespace publish {

// Signs the files of one publication: each gets "<file>.minisig" beside it, whose trusted
// comment binds the product, the file's published name, the release and the signing time (and
// the version, on a downloader program).
class ReleaseSigner {
  public:
    ReleaseSigner(const minisign::SecretKey& key, std::string product, std::string release,
                  int64_t time)
        : key_(key), product_(std::move(product)), release_(std::move(release)), time_(time) {}

    // The trusted comment a file of this name gets, or nothing with the reason in `error`
    // (a value with a blank, say).
    std::optional<minisign::TrustedComment> Comment(const std::string& name,
                                                    const std::optional<std::string>& version,
                                                    QString& error) const;

    // Writes `file`.minisig (mode 0644); false, with the reason in `error`, when it cannot.
    bool Sign(const std::filesystem::path& file, const std::string& name,
              const std::optional<std::string>& version, QString& error) const;

    const std::string& release() const { return release_; }
    int64_t time() const { return time_; }

  private:
    const minisign::SecretKey& key_;
    std::string product_;
    std::string release_;
    int64_t time_;
};

// The path of a file's signature.
std::filesystem::path SignatureOf(const std::filesystem::path& file);

}  // namespace publish
