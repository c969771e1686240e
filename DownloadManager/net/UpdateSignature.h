#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "net/HttpFetch.h"

// Signed programs: a new downloader program comes with a detached signature at its address
// followed by ".sig", the 64-byte Ed25519 signature of the program file's bytes.
inline constexpr size_t kSignatureSize = 64;
// The most a signature file may have.
inline constexpr int64_t kSignatureMaxBytes = 4096;

// Whether `signature` signs the bytes of `file` under the public key (base64 of its 32 bytes).
bool VerifyFileSignature(const std::filesystem::path& file, std::string_view signature,
                         std::string_view publicKeyBase64);

// Fetches the signature of the program at `programAddress` under `policy` and verifies `file`
// with it.
bool FetchAndVerifySignature(const std::string& programAddress, const std::filesystem::path& file,
                             std::string_view publicKeyBase64, const FetchPolicy& policy);
