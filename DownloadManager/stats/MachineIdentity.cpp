/*
 * Condenses hardware facts into one MD5 digest and prints it as the machine's identifier. DigestOf
 * feeds a single running digest from the sources, one helper each, in a fixed order. That order
 * and the byte widths are part of the result: changing either would give existing machines a new
 * identifier.
 */
#include "stats/MachineIdentity.h"

#include <glog/logging.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "platform/Cpuid.h"
#include "platform/FirmwareTexts.h"
#include "stats/BiosText.h"

namespace stats {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

void AddMacAddress(EVP_MD_CTX* md5, const IdentitySources& sources) {
    MacAddress address{};
    // An unset source or a failed search adds no bytes at all, rather than six zeros.
    if (sources.adapters && FindBestMacAddress(sources.adapters(), address)) {
        EVP_DigestUpdate(md5, address.data(), address.size());
    }
}

void AddDiskSerial(EVP_MD_CTX* md5, const IdentitySources& sources) {
    DiskSerial serial{};
    if (sources.disks && FindDiskSerial(sources.disks(), serial)) {
        // The whole array goes in, whereas the firmware text below adds only its first `length`
        // bytes.
        EVP_DigestUpdate(md5, serial.data(), serial.size());
    }
}

void AddProcessorWord(EVP_MD_CTX* md5, const IdentitySources& sources) {
    // An unset source counts as 0 and still adds four bytes. The shifts fix the byte order
    // whatever the host's own: 0x12345678 goes in as 78 56 34 12.
    const uint32_t word = sources.processorWord ? sources.processorWord() : 0;
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    EVP_DigestUpdate(md5, bytes, sizeof bytes);
}

void AddBiosText(EVP_MD_CTX* md5, const IdentitySources& sources) {
    BiosText text{};
    size_t length = 0;
    if (sources.biosImage && FindBiosText(sources.biosImage(), text, length) && length > 0) {
        EVP_DigestUpdate(md5, text.data(), length);
    }
}

}  // namespace

// The lambdas each hold their own copy of `root`, so they may outlive the argument. Building the
// sources reads nothing yet; that happens when DigestOf calls them.
IdentitySources MachineIdentitySources(const std::filesystem::path& root) {
    return IdentitySources{
        [root] { return ReadAdapterLists(root); },
        [root] { return ReadDiskDevices(root); },
        cpu_feature_word,
        [root] { return BiosImageFrom(platform::ReadFirmwareTexts(root)); },
    };
}

IdentityDigest DigestOf(const IdentitySources& sources) {
    IdentityDigest digest{};
    DigestContext md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md5 || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1) {
        return digest;
    }
    try {
        AddMacAddress(md5.get(), sources);
        AddDiskSerial(md5.get(), sources);
        AddProcessorWord(md5.get(), sources);
        AddBiosText(md5.get(), sources);
    } catch (const std::exception& fault) {
        // A source that fails this way ends the collection; what was added still counts.
        LOG(ERROR) << "Machine identity source failed: " << fault.what();
    } catch (...) {
        LOG(ERROR) << "Machine identity source failed.";
    }
    unsigned int size = 0;
    EVP_DigestFinal_ex(md5.get(), digest.data(), &size);
    return digest;
}

std::string FormatIdentifier(const IdentityDigest& digest) {
    std::string text;
    for (size_t word = 0; word < digest.size(); word += 4) {
        // The first byte of a group ends up as the last pair of digits: bytes 01 02 03 04 are
        // printed as 04030201.
        const uint32_t value = uint32_t{digest[word]} | uint32_t{digest[word + 1]} << 8 |
                               uint32_t{digest[word + 2]} << 16 | uint32_t{digest[word + 3]} << 24;
        // Eight digits and the terminating NUL.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", value);
        text += digits;
    }
    return text;
}

}  // namespace stats

uint32_t cpu_feature_word() {
    return platform::ProcessorFeatureFlags().value_or(0);
}

// Asks the sources anew on each call; no digest is kept here between calls.
IdentityDigest identity_digest() {
    return stats::DigestOf(stats::MachineIdentitySources());
}

std::string machine_identifier() {
    return stats::FormatIdentifier(identity_digest());
}
