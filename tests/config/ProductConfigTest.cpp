#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ScratchFolder.h"
#include "config/ProductConfig.h"

namespace {

std::string ProductIni(const std::string& product) {
    return fixtures::ReadFile(std::string(std::getenv("TW_SOURCE_DIR")) +
                              "/DownloadManager/res/products/" + product + "/product.ini");
}

// The file's bytes; a release build (-DTW_RELEASE_FLOOR) has its floor in the releaseFloor line.
TEST(ProductConfig, ResourceHoldsExactlyTheProductFileBytes) {
    std::string file = ProductIni(TW_PRODUCT);
    ASSERT_FALSE(file.empty());
    const std::string floor = TW_RELEASE_FLOOR;
    if (!floor.empty()) {
        const std::string key = "\r\nreleaseFloor=";
        const size_t line = file.find(key);
        ASSERT_NE(line, std::string::npos);
        const size_t value = line + key.size();
        file.replace(value, file.find("\r\n", value) - value, floor);
        EXPECT_EQ(ReadProductConfig(std::string(ProductConfigurationResource())).releaseFloor,
                  std::stoll(floor));
    }
    EXPECT_EQ(file, std::string(ProductConfigurationResource()));
    EXPECT_NE('\0', ProductConfigurationResource().back());
    EXPECT_NE(std::string::npos, file.find("\r\n"));
}

TEST(ProductConfig, ShippedProductCarriesItsValues) {
    const ProductConfig config = ReadProductConfig(ProductIni("shipped"));
    EXPECT_EQ("ZAVUVODuvuvivudu", config.ProductName);
    EXPECT_EQ(4681514352LL, config.InstallPacketSize);  // more than 32 bits, read whole
    EXPECT_EQ(u"Aurora Vale", config.ProductTitle);
    EXPECT_EQ(u"Software\\Tarrowen\\VIDAREvazOveduz", config.ProductRegistryKey);
    EXPECT_EQ(u"VIDAREvazoveduz_Mutex", config.singleApplicationMutex);
    EXPECT_TRUE(
        config.configureFileDownloadUrl.endsWith(u"/VIDAREvazoveduz/config/NUVDownloaderInfo.ini"));
    EXPECT_TRUE(config.configureFileDownloadUrl.startsWith(u"http://"));
    EXPECT_EQ(0u, config.statisticsUrl.rfind("http://", 0));
    EXPECT_TRUE(config.statisticsUrl.ends_with("/VIDAREvazoveduz/NUVlog.php?"));
    EXPECT_EQ(0u, config.websiteUrl.rfind("http://", 0));
}

TEST(ProductConfig, DemoProductPointsAtLoopback) {
    const ProductConfig config = ReadProductConfig(ProductIni("demo"));
    EXPECT_TRUE(config.configureFileDownloadUrl.startsWith(u"http://127.0.0.1:18238/"));
    EXPECT_EQ(0u, config.statisticsUrl.rfind("http://127.0.0.1:18238/", 0));
    EXPECT_TRUE(config.statisticsUrl.ends_with("?"));
}

TEST(ProductConfig, TextWithoutGeneralGivesEveryDefault) {
    for (const char* text : {"", "ProductName=X\r\nInstallPacketSize=5\r\n",
                             "[Other]\r\nProductName=X", "\x01\xff junk [ ] = ;;"}) {
        const ProductConfig config = ReadProductConfig(text);
        EXPECT_EQ("RIRevadodora", config.ProductName) << text;
        EXPECT_EQ(u"Software\\Tarrowen\\MOKARDownloader", config.ProductRegistryKey);
        EXPECT_EQ(u"Downloader_Mutex", config.singleApplicationMutex);
        EXPECT_EQ("", config.statisticsUrl);
        EXPECT_EQ(0, config.InstallPacketSize);
        EXPECT_EQ(u"ZOV", config.ProductTitle);
        EXPECT_TRUE(config.configureFileDownloadUrl.endsWith(
            u"/MOKARDownloader/config/MOKARDownloaderInfo.ini"));
        EXPECT_EQ(config.configureFileDownloadUrl.toStdString(), config.websiteUrl);
    }
}

TEST(ProductConfig, FeedbackPageIsAKeyWithTheWebSitesHostAsItsDefault) {
    EXPECT_EQ("http://127.0.0.1:18238/demo/indexPage.do",
              ReadProductConfig(ProductIni("demo")).feedbackUrl);
    const struct {
        const char* website;
        const char* feedback;
    } cases[] = {
        {"http://www.auroravale.example", "http://www.auroravale.example/indexPage.do"},
        {"https://user:secret@site.example:8443/a/b.html?q=1#top",
         "https://site.example:8443/indexPage.do"},
        {"site.example/path", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const ProductConfig config =
            ReadProductConfig(std::string("[General]\r\nwebsiteUrl=") + c.website + "\r\n");
        EXPECT_EQ(c.feedback, config.feedbackUrl) << c.website;
    }
    EXPECT_EQ("http://other.example/fb",
              ReadProductConfig("[General]\r\nwebsiteUrl=http://a.example/\r\n"
                                "feedbackUrl=http://other.example/fb\r\n")
                  .feedbackUrl);
}

TEST(ProductConfig, OverlongValueIsCutToCapacity) {
    const std::string name(300, 'n');
    const std::string url(300, 'u');
    const ProductConfig config =
        ReadProductConfig("[General]\r\nProductName=" + name + "\r\nstatisticsUrl=" + url + "\r\n");
    EXPECT_EQ(std::string(127, 'n'), config.ProductName);
    EXPECT_EQ(std::string(127, 'u'), config.statisticsUrl);
}

TEST(ProductConfig, BlankBeforeEqualsHidesTheKeyButAShorterKeyAnswers) {
    EXPECT_EQ("RIRevadodora", ReadProductConfig("[General]\r\nProductName =X\r\n").ProductName);
    EXPECT_EQ("Y", ReadProductConfig("[General]\r\nProduct=Y\r\n").ProductName);
}

TEST(ProductConfig, InstallPacketSizeReadsLikeADecimalConversion) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {{"4681514352", 4681514352LL},
                 {"letters", 0},
                 {"", 0},
                 {"  -12abc", -12},
                 {"+7", 7},
                 {"12 34", 12},
                 {"99999999999999999999", INT64_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, ParseInstallPacketSize(c.text)) << c.text;
        EXPECT_EQ(c.value, ReadProductConfig(std::string("[General]\r\nInstallPacketSize=") +
                                             c.text + "\r\n")
                               .InstallPacketSize)
            << c.text;
    }
}

}  // namespace
