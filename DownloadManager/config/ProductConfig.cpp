/*
 * Turns the configuration's INI text into a ProductConfig. Each key passes through
 * ReadProductValue, which gives ReadIniValue a buffer of that key's capacity and returns narrow
 * text; wide fields are then converted and numeric ones parsed. websiteUrl has to be read before
 * feedbackUrl, whose default is derived from it.
 */
#include "ProductConfig.h"

#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "config/IniReader.h"
#include "platform/TextCodec.h"

namespace {

constexpr const char* kSection = "General";
constexpr const char* kDefaultInfoFileUrl =
    "http://dl.tarrowen.example/MOKARDownloader/config/MOKARDownloaderInfo.ini";

}  // namespace

// The capacity must be at least 1, because the result is read up to the NUL that ReadIniValue
// leaves in the buffer. Longer values are cut silently: a capacity of 32 keeps the first 31 bytes.
std::string ReadProductValue(std::string_view text, const char* key, size_t capacity,
                             const char* defaultValue) {
    std::vector<char> buffer(capacity, '\0');
    ReadIniValue(kSection, key, buffer.data(), capacity, defaultValue, text);
    return std::string(buffer.data());
}

// Reads "12MB" as 12 and "-5" as -5; a caller with no use for negative numbers has to clamp the
// result itself.
int64_t ParseInstallPacketSize(const char* text) {
    // strtoll gives the same reading (blanks, sign, digits) and saturates instead of overflowing.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int64_t>(value);
}

std::string DefaultFeedbackUrl(const std::string& websiteUrl) {
    const QUrl site(ansi_to_wide(websiteUrl.c_str()), QUrl::StrictMode);
    // A bare host name without a scheme parses as a valid relative path, so the scheme and host
    // need their own tests.
    if (!site.isValid() || site.scheme().isEmpty() || site.host().isEmpty()) {
        return {};
    }
    QUrl page;
    page.setScheme(site.scheme());
    page.setHost(site.host());
    // port() is -1 when the address names none, and setPort(-1) then leaves it out; a site on port
    // 8080 keeps that port.
    page.setPort(site.port());
    page.setPath(QStringLiteral("/indexPage.do"));
    // Full encoding leaves only ASCII, so narrowing cannot lose characters of an international
    // host name.
    return wide_to_ansi(page.toString(QUrl::FullyEncoded));
}

ProductConfig ReadProductConfig(std::string_view text) {
    using namespace product_keys;
    auto wide = [&](const char* key, size_t capacity, const char* defaultValue) {
        return ansi_to_wide(ReadProductValue(text, key, capacity, defaultValue).c_str());
    };
    ProductConfig config;
    config.ProductName =
        ReadProductValue(text, "ProductName", kProductNameCapacity, "RIRevadodora");
    config.ProductRegistryKey = wide("ProductRegistryKey", kProductRegistryKeyCapacity,
                                     "Software\\Tarrowen\\MOKARDownloader");
    config.singleApplicationMutex =
        wide("singleApplicationMutex", kSingleApplicationMutexCapacity, "Downloader_Mutex");
    config.statisticsUrl = ReadProductValue(text, "statisticsUrl", kStatisticsUrlCapacity, "");
    config.InstallPacketSize = ParseInstallPacketSize(
        ReadProductValue(text, "InstallPacketSize", kInstallPacketSizeCapacity, "").c_str());
    config.ProductTitle = wide("ProductTitle", kProductTitleCapacity, "ZOV");
    config.configureFileDownloadUrl =
        wide("configureFileDownloadUrl", kConfigureFileDownloadUrlCapacity, kDefaultInfoFileUrl);
    config.websiteUrl =
        ReadProductValue(text, "websiteUrl", kWebsiteUrlCapacity, kDefaultInfoFileUrl);
    config.feedbackUrl = ReadProductValue(text, "feedbackUrl", kFeedbackUrlCapacity,
                                          DefaultFeedbackUrl(config.websiteUrl).c_str());
    config.holeServerAddress =
        ReadProductValue(text, "holeServerAddress", kHoleServerAddressCapacity, "");
    config.updatePublicKey =
        ReadProductValue(text, "updatePublicKey", kUpdatePublicKeyCapacity, "");
    // Negative values count as none.
    config.releaseFloor = std::max<int64_t>(
        0, ParseInstallPacketSize(
               ReadProductValue(text, "releaseFloor", kReleaseFloorCapacity, "0").c_str()));
    config.infoMaxAgeDays = std::max<int64_t>(
        0, ParseInstallPacketSize(
               ReadProductValue(text, "infoMaxAgeDays", kInfoMaxAgeDaysCapacity, "0").c_str()));
    return config;
}
