#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackPort.h"
#include "NginxServer.h"
#include "ScratchFolder.h"
#include "platform/UniqueFd.h"
#include "stats/LocalAddress.h"
#include "stats/ReportSender.h"
#include "stats/StatisticsReport.h"

namespace {

using tarw::downloader::detial::transfers;

const DLBT_HANDLE kDownloader = reinterpret_cast<DLBT_HANDLE>(0x5EED);

// What the kit and the machine would say, held by the test.
struct FakeKit {
    transfers totals;
    kit::ReportBaselines baselines;
    stats::SourceTotals counters{11, 22, 33};
    std::u16string firstFile = u"Game\\data 1.pak";
    int pathAnswer = 0;
    int64_t now = 1'700'000'000;
    int asked = 0;

    stats::ReportSources Sources() {
        stats::ReportSources sources;
        sources.transfers = [this](DLBT_HANDLE downloader) {
            ++asked;
            auto snapshot = boost::shared_ptr<transfers>(new transfers());
            if (downloader != nullptr) {
                *snapshot = totals;
            }
            return snapshot;
        };
        sources.baselines = [this] { return baselines; };
        sources.sourceTotals = [this] { return counters; };
        sources.firstFilePath = [this](DLBT_HANDLE downloader, char16_t* buffer, int length) {
            if (downloader == nullptr || pathAnswer != 0) {
                return downloader == nullptr ? 1 : pathAnswer;
            }
            const size_t count = std::min(firstFile.size(), static_cast<size_t>(length));
            std::copy_n(firstFile.begin(), count, buffer);
            if (count < static_cast<size_t>(length)) {
                buffer[count] = u'\0';
            }
            return 0;
        };
        sources.secondsSince1970 = [this] { return now; };
        sources.localAddress = [] { return std::string("192.0.2.7"); };
        sources.programFileName = [] { return std::string("Tw Downloader.bin"); };
        sources.machineIdentifier = [] { return std::string("0123456789ABCDEF0123456789ABCDEF"); };
        return sources;
    }
};

std::string Item(const std::string& query, const std::string& key) {
    const std::string marker = key + "=";
    size_t start = query.rfind("&" + marker);
    start = start == std::string::npos ? (query.starts_with(marker) ? 0 : std::string::npos)
                                       : start + 1;
    if (start == std::string::npos) {
        return "<missing>";
    }
    start += marker.size();
    return query.substr(start, query.find('&', start) - start);
}

class StatisticsReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reports to 127.0.0.1 must not wander off through a proxy of the test machine.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        fixtures::WriteFile(scratch_ / "index.html", "ok\n");
        ASSERT_TRUE(server_.running()) << server_.errorLog();
        stats::SetStatisticsUrl(server_.url("/stats?"));
    }

    // The request lines the endpoint saw, "<URI> <status>" each.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::istringstream log(server_.accessLog());
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    fixtures::ScratchFolder scratch_;
    fixtures::NginxServer server_{scratch_.path(),
                                  {0, 120, "location = /stats { return 200 \"thanks\\n\"; }"}};
    FakeKit kit_;
    stats::StatisticsReport report_{kit_.Sources()};
};

TEST_F(StatisticsReportTest, ReportWithoutDownloaderCarriesEveryItemInOrder) {
    kit_.baselines = {100, 50, true};
    ASSERT_TRUE(report_.Report(7, nullptr));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "/stats?userip=192.0.2.7&uid=0123456789ABCDEF0123456789ABCDEF&url=&caller=DLBT_3.6.1"
              "&type=5&result=7&totaldownloadbytes=0&totaluploadbytes=0&progress=0"
              "&downloadbytes=0&uploadbytes=0&downloadspeed=0&uploadspeed=0&downloadtime=0"
              "&p2pdownloadbytes=11&p2spdownloadbytes=22&utpdownloadbytes=33"
              "&processName=Tw%20Downloader.bin 200");
}

TEST_F(StatisticsReportTest, FiguresOfADownloader) {
    kit_.totals = {5000, 700, 1234, 56, 42.5f};
    kit_.baselines = {1000, 200, true};
    ASSERT_TRUE(report_.Report(-1, kDownloader));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string query = requests[0].substr(0, requests[0].rfind(' '));
    EXPECT_EQ(Item(query, "url"), "Game%5Cdata%201.pak");
    EXPECT_EQ(Item(query, "result"), "-1");
    EXPECT_EQ(Item(query, "totaldownloadbytes"), "5000");
    EXPECT_EQ(Item(query, "totaluploadbytes"), "700");
    EXPECT_EQ(Item(query, "progress"), "42");
    EXPECT_EQ(Item(query, "downloadbytes"), "4000");
    EXPECT_EQ(Item(query, "uploadbytes"), "500");
    EXPECT_EQ(Item(query, "downloadspeed"), "1234");
    EXPECT_EQ(Item(query, "uploadspeed"), "56");
}

TEST_F(StatisticsReportTest, BytesSinceBaseline) {
    kit_.totals = {5000, 700, 0, 0, 0};
    kit_.baselines = {1000, 200, true};
    // The download-begun report never counts from the baseline.
    const std::string begun = report_.BuildQuery(3, kDownloader);
    EXPECT_EQ(Item(begun, "downloadbytes"), "0");
    EXPECT_EQ(Item(begun, "uploadbytes"), "0");
    EXPECT_EQ(Item(begun, "totaldownloadbytes"), "5000");
    // No baseline yet: nothing to count from.
    kit_.baselines = {1000, 200, false};
    EXPECT_EQ(Item(report_.BuildQuery(0, kDownloader), "downloadbytes"), "0");
    // A later downloader whose total is still below the first one's baseline.
    kit_.baselines = {6000, 900, true};
    const std::string later = report_.BuildQuery(4, kDownloader);
    EXPECT_EQ(Item(later, "downloadbytes"), "0");
    EXPECT_EQ(Item(later, "uploadbytes"), "0");
}

TEST_F(StatisticsReportTest, DownloadTimeCountsFromTheFirstReportNamingADownloader) {
    const auto timeAt = [this](int64_t now, DLBT_HANDLE downloader) {
        kit_.now = now;
        return Item(report_.BuildQuery(2, downloader), "downloadtime");
    };
    EXPECT_EQ(timeAt(1000, nullptr), "0");  // does not start the clock
    EXPECT_EQ(timeAt(1005, kDownloader), "0");
    EXPECT_EQ(timeAt(1015, kDownloader), "10");
    EXPECT_EQ(timeAt(1020, nullptr), "0");
    EXPECT_EQ(timeAt(1030, reinterpret_cast<DLBT_HANDLE>(0xB0B)), "25");
}

TEST_F(StatisticsReportTest, ProgressIsTruncated) {
    const struct {
        float progress;
        const char* sent;
    } cases[] = {{99.9f, "99"}, {100.0f, "100"}, {0.5f, "0"}, {NAN, "0"}, {1e20f, "0"}};
    for (const auto& c : cases) {
        kit_.totals.progress = c.progress;
        EXPECT_EQ(Item(report_.BuildQuery(0, kDownloader), "progress"), c.sent) << c.progress;
    }
}

TEST_F(StatisticsReportTest, FirstFileNameNarrowedAndEncoded) {
    const struct {
        std::u16string path;
        int answer;
        std::string sent;
    } cases[] = {
        {u"Game\\data 1.pak", 0, "Game%5Cdata%201.pak"},
        {u"caf\u00e9\\a&b=c.pak", 0, "caf%E9%5Ca%26b%3Dc.pak"},  // up to 255: one byte
        {u"\u6e38\u620f\\data.pak", 0, ""},                      // above 255: nothing
        {u"Game\\data.pak", 5, ""},                              // the kit refused
        {std::u16string(300, u'x'), 0, std::string(259, 'x')},   // 259 bytes at most
    };
    for (const auto& c : cases) {
        kit_.firstFile = c.path;
        kit_.pathAnswer = c.answer;
        EXPECT_EQ(Item(report_.BuildQuery(0, kDownloader), "url"), c.sent);
    }
}

TEST_F(StatisticsReportTest, TwoReportsTwoUrlsOneQueryEach) {
    ASSERT_TRUE(report_.Report(7, nullptr));
    ASSERT_TRUE(report_.Report(8, nullptr));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) {
        EXPECT_TRUE(request.starts_with("/stats?userip=")) << request;
        EXPECT_EQ(std::count(request.begin(), request.end(), '?'), 1) << request;
        EXPECT_EQ(request.find("userip=", 8), std::string::npos) << request;
    }
    EXPECT_EQ(Item(requests[0].substr(0, requests[0].rfind(' ')), "result"), "7");
    EXPECT_EQ(Item(requests[1].substr(0, requests[1].rfind(' ')), "result"), "8");
}

TEST_F(StatisticsReportTest, OnlyStatus200Succeeds) {
    stats::SetStatisticsUrl(server_.url("/missing?"));
    EXPECT_FALSE(report_.Report(7, nullptr));
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0].ends_with(" 404"));

    stats::SetStatisticsUrl("http://127.0.0.1:" + std::to_string(fixtures::FreeLoopbackPort()) +
                            "/stats?");
    EXPECT_FALSE(report_.Report(7, nullptr));
    EXPECT_FALSE(send_report("userip="));

    stats::SetStatisticsUrl(server_.url("/stats?"));
    EXPECT_TRUE(send_report("userip="));
}

TEST_F(StatisticsReportTest, UnusableEndpointSendsNothingAndAsksNothing) {
    for (const std::string url : {"", "stats?", "ftp://127.0.0.1/stats?", "http://"}) {
        stats::SetStatisticsUrl(url);
        EXPECT_FALSE(report_.Report(7, kDownloader)) << url;
        EXPECT_FALSE(send_report("userip=")) << url;
    }
    EXPECT_EQ(kit_.asked, 0);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(StatisticsReportTest, SilentEndpointIsGivenUpOnInBoundedTime) {
    // Accepts connections (the kernel does the handshake) and never answers.
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    stats::SetStatisticsUrl("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                            "/stats?");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(report_.Report(7, nullptr));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(stats::ReportSender::kTotalTimeoutMs) +
                          std::chrono::seconds(20));
}

TEST(LocalAddressTest, FirstIPv4AddressOfAName) {
    EXPECT_EQ(stats::FirstIPv4Address("localhost"), "127.0.0.1");
    EXPECT_EQ(stats::FirstIPv4Address("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(stats::FirstIPv4Address(""), "");
}

}  // namespace
