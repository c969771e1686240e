#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/ProductConfig.h"
#include "net/HttpFetch.h"
#include "net/minisign/PublicKeyList.h"
#include "net/minisign/TrustedComment.h"

// Releases are trusted as a whole: every published file X has a minisign signature at X's
// address followed by ".minisig", whose trusted comment says what it was signed for:
//   product=<ProductName> file=<the last part of X's address> release=<release id>
//   time=<unix seconds> [version=<program version>, on a new program]
// The information file's signature makes its release the accepted one; each archive and a new
// program must then carry that release. Each refusal is logged with its reason; the callers
// handle it as the failed fetch it stands for.

// What a product trusts, from its configuration.
struct ReleaseTrust {
    minisign::PublicKeyList keys;
    std::string product;
    int64_t releaseFloor = 0;
    int64_t infoMaxAgeDays = 0;
    QString registryKey;  // where the newest accepted release is kept

    static ReleaseTrust Of(const ProductConfig& product);
};

// The release an information file was accepted as. A product without a key takes its
// information file unsigned: the release is then empty and binds nothing.
struct AcceptedRelease {
    std::string id;
    int64_t time = 0;
};

// A file signed later than the clock by more than this is refused.
inline constexpr int64_t kClockSkewSeconds = 24 * 3600;

// The name a file's signature must carry: the last part of its address.
std::string SignedFileName(const std::string& address);

// The information file fetched from `address` into `file`: its signature, product, name and
// release, and a signing time not before the newest one this product accepted (or its
// releaseFloor, before any), not after `now` plus a day, and not more than infoMaxAgeDays ago.
// Keeps nothing: AcceptedRelease goes to ReleaseRecord::AcceptRelease by the caller whose file
// counts.
std::optional<AcceptedRelease> AcceptInformationFile(const ReleaseTrust& trust,
                                                     const std::string& address,
                                                     const std::filesystem::path& file,
                                                     const FetchPolicy& policy, int64_t now);

// A torrent archive fetched from `address` into `file`: signed for its name and for `release`.
// A product without a key takes it unsigned.
bool AcceptArchive(const ReleaseTrust& trust, const std::string& address,
                   const std::filesystem::path& file, const AcceptedRelease& release,
                   const FetchPolicy& policy);

// A new program fetched from `address` into `file`: signed for its name, for `release`, with a
// version equal to `announcedVersion` and higher than `ownVersion`. Without a key, never.
bool AcceptProgram(const ReleaseTrust& trust, const std::string& address,
                   const std::filesystem::path& file, const AcceptedRelease& release,
                   const QString& announcedVersion, const QString& ownVersion,
                   const FetchPolicy& policy);

// The current time in unix seconds.
int64_t UnixNow();
