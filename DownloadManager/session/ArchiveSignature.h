#pragma once

#include <QString>

#include <string>

#include "net/HttpFetch.h"

namespace session {

// Fetches the detached signature published at the archive's address followed by ".sig" and
// checks the fetched archive with it under the product's public key (base64).
bool VerifyArchiveSignature(const QString& address, const QString& archive,
                            const std::string& publicKey, const FetchPolicy& policy);

}  // namespace session
