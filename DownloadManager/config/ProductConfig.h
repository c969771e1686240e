#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

// The product configuration built into the program: everything that names the product.
struct ProductConfig {
    std::string ProductName;
    QString ProductRegistryKey;
    QString singleApplicationMutex;
    std::string statisticsUrl;
    int64_t InstallPacketSize = 0;
    QString ProductTitle;
    QString configureFileDownloadUrl;
    std::string websiteUrl;
    // The feedback page of the popup menu; without the key, websiteUrl's scheme and host followed
    // by "/indexPage.do".
    std::string feedbackUrl;
    // The NAT-traversal server handed to the kit (IPv4 text).
    std::string holeServerAddress;
    // The minisign public key (or two, separated by a comma, while a key is being replaced) that
    // signs every published file: the information file, the torrent archives, new programs.
    std::string updatePublicKey;
    // The oldest signing time (unix seconds) of an information file this program takes before it
    // has taken any: the time of the release it was built for.
    int64_t releaseFloor = 0;
    // Information files signed longer ago than this are refused (a server frozen on an old
    // release); 0 takes any age.
    int64_t infoMaxAgeDays = 0;
};

// Capacities (bytes including the NUL) with which each key is read.
namespace product_keys {
constexpr size_t kProductNameCapacity = 128;
constexpr size_t kProductRegistryKeyCapacity = 256;
constexpr size_t kSingleApplicationMutexCapacity = 128;
constexpr size_t kStatisticsUrlCapacity = 128;
constexpr size_t kInstallPacketSizeCapacity = 256;
constexpr size_t kProductTitleCapacity = 256;
constexpr size_t kConfigureFileDownloadUrlCapacity = 256;
constexpr size_t kWebsiteUrlCapacity = 256;
constexpr size_t kFeedbackUrlCapacity = 256;
constexpr size_t kHoleServerAddressCapacity = 64;
constexpr size_t kUpdatePublicKeyCapacity = 128;
constexpr size_t kReleaseFloorCapacity = 32;
constexpr size_t kInfoMaxAgeDaysCapacity = 32;
}  // namespace product_keys

// The text of the built-in configuration (resource 238): exactly the bytes of the product's INI.
std::string_view ProductConfigurationResource();

// Reads every key from the configuration text, with the defaults for the missing ones.
ProductConfig ReadProductConfig(std::string_view text);

// One key as narrow text, read with its capacity and default.
std::string ReadProductValue(std::string_view text, const char* key, size_t capacity,
                             const char* defaultValue);

// The feedback page a web site has when the configuration names none: its scheme and host (and
// port) followed by "/indexPage.do"; empty when the address names no host.
std::string DefaultFeedbackUrl(const std::string& websiteUrl);

// Optional blanks and sign, then decimal digits up to the first non-digit; otherwise 0.
int64_t ParseInstallPacketSize(const char* text);
