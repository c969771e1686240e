/*
 * Checks the usage reports from the figures they are built from to the request that reaches an
 * endpoint. FakeKit supplies every figure, StatisticsReport turns them into a query on the
 * caller's thread, and ReportQueue hands the queries one at a time to a sender thread. A local
 * nginx server records what arrives, while HeldEndpoint stands in for a server that never answers.
 * The statistics URL is set through a free function shared by the tests, so SetUp sets it again
 * before each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeldEndpoint.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "NginxServer.h"
#include "ScratchFolder.h"
#include "stats/ReportQueue.h"
#include "stats/ReportSender.h"
#include "stats/StatisticsReport.h"

namespace {

using namespace std::chrono_literals;
using tarw::downloader::detial::transfers;

// Long enough for any loaded machine; only a fault makes a test wait for it.
constexpr auto kGenerous = 10s;

// An invented value that is only ever compared with null here; FakeKit never follows it.
const DLBT_HANDLE kDownloader = reinterpret_cast<DLBT_HANDLE>(0x5EED);

// What the kit and the machine would say, held by the test.
struct FakeKit {
    transfers totals;
    kit::ReportBaselines baselines;
    stats::SourceTotals counters{11, 22, 33};
    std::u16string firstFile = u"Game\\data 1.pak";
    int pathAnswer = 0;
    int64_t now = 1'700'000'000;
    // Counts requests for transfer figures, so a test can show that none were made.
    int asked = 0;
    // Atomic because the sender's thread writes it while the test's thread reads it. The default
    // value means that no lookup has happened.
    std::atomic<std::thread::id> addressAskedOn{};

    // The functions refer back to this object, so it must stay in place and outlive both the
    // report and the queue that use them.
    stats::ReportSources Sources() {
        stats::ReportSources sources;
        sources.transfers = [this](DLBT_HANDLE downloader) {
            ++asked;
            // Every call gets its own copy, so changing totals afterwards cannot alter figures
            // already handed out. Without a downloader the copy keeps its default values.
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
            // A name that fills the buffer is copied without a terminator, so the reader has to
            // limit itself to the length it passed.
            const size_t count = std::min(firstFile.size(), static_cast<size_t>(length));
            std::copy_n(firstFile.begin(), count, buffer);
            if (count < static_cast<size_t>(length)) {
                buffer[count] = u'\0';
            }
            return 0;
        };
        sources.secondsSince1970 = [this] { return now; };
        // Records the calling thread, which lets a test tell whether the lookup ran on the
        // sender's thread or the caller's.
        sources.localAddress = [this](std::stop_token) {
            addressAskedOn = std::this_thread::get_id();
            return std::string("192.0.2.7");
        };
        sources.programFileName = [] { return std::string("Tw Downloader.bin"); };
        sources.machineIdentifier = [] { return std::string("0123456789ABCDEF0123456789ABCDEF"); };
        return sources;
    }
};

// The query of a "<URI> <status>" line of the access log.
std::string QueryOf(const std::string& request) {
    // Cuts at the last space, leaving the path and question mark in front of the items.
    return request.substr(0, request.rfind(' '));
}

// Matches the key together with the "&" before it, so "downloadbytes" is not found inside
// "totaldownloadbytes". An item without that "&" is found only at the very start of the text. A
// missing item gives "<missing>", which keeps it distinct from an empty value.
std::string Item(const std::string& query, const std::string& key) {
    const std::string marker = key + "=";
    size_t start = query.rfind("&" + marker);
    start = start == std::string::npos ? (query.starts_with(marker) ? 0 : std::string::npos)
                                       : start + 1;
    if (start == std::string::npos) {
        return "<missing>";
    }
    start += marker.size();
    // For the last item no "&" follows, and the resulting huge count makes substr run to the end.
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
        // Parses the whole log again on each call, so the result includes the requests of earlier
        // calls in the same test.
        std::vector<std::string> lines;
        std::istringstream log(server_.accessLog());
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Every queued report sent, then what the endpoint saw.
    std::vector<std::string> Sent() {
        EXPECT_TRUE(queue_.Drain(kGenerous));
        return Requests();
    }

    // Members are built in this order and destroyed in reverse: the server needs the folder's
    // path, and the report needs both the kit's functions and the queue.
    fixtures::ScratchFolder scratch_;
    fixtures::NginxServer server_{scratch_.path(),
                                  {0, 120, "location = /stats { return 200 \"thanks\\n\"; }"}};
    FakeKit kit_;
    stats::ReportQueue queue_;  // after what its exchanges use: it stops first
    stats::StatisticsReport report_{kit_.Sources(), queue_};
};

TEST_F(StatisticsReportTest, ReportWithoutDownloaderCarriesEveryItemInOrder) {
    // A valid baseline is set on purpose, so the zeros for downloadbytes and uploadbytes come from
    // the missing downloader and not from a missing baseline.
    kit_.baselines = {100, 50, true};
    ASSERT_TRUE(report_.Report(7, nullptr));
    const auto requests = Sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "/stats?userip=192.0.2.7&uid=0123456789ABCDEF0123456789ABCDEF&url=&caller=DLBT_3.6.1"
              "&type=5&result=7&totaldownloadbytes=0&totaluploadbytes=0&progress=0"
              "&downloadbytes=0&uploadbytes=0&downloadspeed=0&uploadspeed=0&downloadtime=0"
              "&p2pdownloadbytes=11&p2spdownloadbytes=22&utpdownloadbytes=33"
              "&processName=Tw%20Downloader.bin 200");
}

TEST_F(StatisticsReportTest, FiguresOfADownloader) {
    // In order: total bytes down and up, speeds down and up, and progress.
    kit_.totals = {5000, 700, 1234, 56, 42.5f};
    kit_.baselines = {1000, 200, true};
    ASSERT_TRUE(report_.Report(-1, kDownloader));
    // The figures are those of the call, not of the moment the sender gets to it.
    kit_.totals = {};
    const auto requests = Sent();
    ASSERT_EQ(requests.size(), 1u);
    const std::string query = QueryOf(requests[0]);
    EXPECT_EQ(Item(query, "url"), "Game%5Cdata%201.pak");
    EXPECT_EQ(Item(query, "result"), "-1");
    EXPECT_EQ(Item(query, "totaldownloadbytes"), "5000");
    EXPECT_EQ(Item(query, "totaluploadbytes"), "700");
    EXPECT_EQ(Item(query, "progress"), "42");
    // Counted from the baseline: 5000 - 1000 here, and 700 - 200 for the upload.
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
    // The flag decides, not the numbers: the stored 1000 is ignored while it is false.
    EXPECT_EQ(Item(report_.BuildQuery(0, kDownloader), "downloadbytes"), "0");
    // A later downloader whose total is still below the first one's baseline.
    kit_.baselines = {6000, 900, true};
    const std::string later = report_.BuildQuery(4, kDownloader);
    // The differences would be 5000 - 6000 and 700 - 900; both are reported as 0 and not as
    // negative or wrapped values.
    EXPECT_EQ(Item(later, "downloadbytes"), "0");
    EXPECT_EQ(Item(later, "uploadbytes"), "0");
}

TEST_F(StatisticsReportTest, DownloadTimeCountsFromTheFirstReportNamingADownloader) {
    const auto timeAt = [this](int64_t now, DLBT_HANDLE downloader) {
        kit_.now = now;
        return Item(report_.BuildQuery(2, downloader), "downloadtime");
    };
    EXPECT_EQ(timeAt(1000, nullptr), "0");  // does not start the clock
    // The first report with a downloader sets the start at 1005, so its own time is 0.
    EXPECT_EQ(timeAt(1005, kDownloader), "0");
    EXPECT_EQ(timeAt(1015, kDownloader), "10");
    // A report without a downloader says 0 but leaves the clock running, as the next line shows.
    EXPECT_EQ(timeAt(1020, nullptr), "0");
    // Another downloader does not restart the clock: 1030 - 1005 is 25.
    EXPECT_EQ(timeAt(1030, reinterpret_cast<DLBT_HANDLE>(0xB0B)), "25");
}

TEST_F(StatisticsReportTest, ProgressIsTruncated) {
    // The last two values have no valid integer conversion in C++, where the cast would be
    // undefined, so they have to be caught before it and sent as 0.
    const struct {
        float progress;
        const char* sent;
    } cases[] = {{99.9f, "99"}, {100.0f, "100"}, {0.5f, "0"}, {NAN, "0"}, {1e20f, "0"}};
    for (const auto& c : cases) {
        kit_.totals.progress = c.progress;
        EXPECT_EQ(Item(report_.BuildQuery(0, kDownloader), "progress"), c.sent) << c.progress;
    }
}

// A character up to 255 becomes a single byte, so the accented letter is sent as %E9 and not as
// its two UTF-8 bytes. One character above that empties the whole name, not just its own place.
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

TEST_F(StatisticsReportTest, ReportsArriveInTheOrderTheyWereMadeOneQueryEach) {
    // The values are all different, so any swap of two reports shows in the comparison below.
    const int32_t results[] = {7, 8, 3, 0, 4, 2, 9, 6};
    for (const int32_t result : results) {
        ASSERT_TRUE(report_.Report(result, nullptr));
    }
    const auto requests = Sent();
    ASSERT_EQ(requests.size(), std::size(results));
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string& request = requests[i];
        EXPECT_TRUE(request.starts_with("/stats?userip=192.0.2.7&")) << request;
        // Together with the next check, this shows that each query starts afresh and is not
        // appended to the one before.
        EXPECT_EQ(std::count(request.begin(), request.end(), '?'), 1) << request;
        // The expected "userip=" starts at position 7, right after "/stats?", so a search from 8
        // can find only a second one.
        EXPECT_EQ(request.find("userip=", 8), std::string::npos) << request;
        EXPECT_EQ(Item(QueryOf(request), "result"), std::to_string(results[i]));
        EXPECT_TRUE(request.ends_with(" 200")) << request;
    }
    // The address lookup, which may take seconds, is the sender's, not the caller's.
    EXPECT_NE(kit_.addressAskedOn.load(), std::thread::id());
    // The check before this one is needed too: a lookup that never happened would leave the
    // default id, which also differs from this thread's.
    EXPECT_NE(kit_.addressAskedOn.load(), std::this_thread::get_id());
}

TEST_F(StatisticsReportTest, OnlyStatus200Succeeds) {
    stats::SetStatisticsUrl(server_.url("/missing?"));
    // send_report bypasses the queue and returns the outcome of the exchange itself, so no
    // draining is needed before looking at the log.
    EXPECT_FALSE(send_report("userip="));
    // A single request also shows that a refusal is not retried.
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0].ends_with(" 404"));

    // Nothing is expected to listen on this port, so the failure comes from the connection and not
    // from a status.
    stats::SetStatisticsUrl("http://127.0.0.1:" + std::to_string(fixtures::FreeLoopbackPort()) +
                            "/stats?");
    EXPECT_FALSE(send_report("userip="));

    stats::SetStatisticsUrl(server_.url("/stats?"));
    EXPECT_TRUE(send_report("userip="));
}

TEST_F(StatisticsReportTest, UnusableEndpointQueuesNothingAndAsksNothing) {
    // In turn: no URL at all, no scheme, an unsupported scheme, and no host.
    for (const std::string url : {"", "stats?", "ftp://127.0.0.1/stats?", "http://"}) {
        stats::SetStatisticsUrl(url);
        EXPECT_FALSE(report_.Report(7, kDownloader)) << url;
        EXPECT_FALSE(send_report("userip=")) << url;
    }
    // The endpoint is checked before the transfer figures are requested, so an unusable one costs
    // the kit nothing.
    EXPECT_EQ(kit_.asked, 0);
    EXPECT_TRUE(Sent().empty());
}

// The window's poll reports through the kit's hooks: a silent endpoint must not hold it.
TEST_F(StatisticsReportTest, ReportsReturnWhileTheSenderIsHeldBySilentEndpoint) {
    HeldEndpoint endpoint;
    stats::SetStatisticsUrl(endpoint.url("/held?"));
    ASSERT_TRUE(report_.Report(7, nullptr));
    // Without this wait the reports below might be queued before the sender is busy, and the
    // timing would prove nothing.
    ASSERT_TRUE(endpoint.WaitForRequests(1, kGenerous));  // the sender is inside the exchange

    const auto start = std::chrono::steady_clock::now();
    for (const int32_t result : {8, 3, 0}) {
        EXPECT_TRUE(report_.Report(result, kDownloader));
    }
    // A caller that waited for the exchange would have waited for the sender's time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(stats::ReportSender::kTotalTimeoutMs));
    // The three later reports are still queued, since the sender handles one exchange at a time.
    EXPECT_EQ(endpoint.targets().size(), 1u);

    endpoint.Release();
    EXPECT_TRUE(queue_.Drain(kGenerous));
    const auto targets = endpoint.targets();
    ASSERT_EQ(targets.size(), 4u);
    const char* results[] = {"7", "8", "3", "0"};
    for (size_t i = 0; i < targets.size(); ++i) {
        // Cuts off the path up to the question mark, leaving only the items.
        EXPECT_EQ(Item(targets[i].substr(targets[i].find('?') + 1), "result"), results[i]);
    }
}

TEST_F(StatisticsReportTest, DrainForExitDropsWhatASilentEndpointHoldsAndSaysSo) {
    HeldEndpoint endpoint;
    stats::SetStatisticsUrl(endpoint.url("/held?"));
    for (const int32_t result : {7, 8, 2}) {
        ASSERT_TRUE(report_.Report(result, nullptr));
    }
    // Makes sure that the first report is under way and the other two are waiting when the queue
    // is drained.
    ASSERT_TRUE(endpoint.WaitForRequests(1, kGenerous));

    fixtures::LogCapture log;
    // A drain much shorter than the sender's time-out. The logged count of 3 covers the
    // interrupted exchange as well as the two reports still waiting.
    EXPECT_FALSE(queue_.Drain(100ms));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"E:Usage reports dropped at exit: 3"});
    // The exchange under way is ended, not left to its time-out; nothing is taken afterwards.
    EXPECT_TRUE(endpoint.WaitForAbandoned(
        std::chrono::milliseconds(stats::ReportSender::kTotalTimeoutMs - 1000)));
    EXPECT_FALSE(report_.Report(9, nullptr));
    // The two waiting reports were discarded without ever being sent.
    EXPECT_EQ(endpoint.targets().size(), 1u);
}

TEST_F(StatisticsReportTest, FullQueueDropsTheNewReport) {
    HeldEndpoint endpoint;
    stats::SetStatisticsUrl(endpoint.url("/held?"));
    ASSERT_TRUE(report_.Report(7, nullptr));
    // Once the sender has taken the first report, it no longer occupies a place, so exactly
    // kCapacity more must fit. Without the wait, the loop below could run out of room one report
    // early.
    ASSERT_TRUE(endpoint.WaitForRequests(1, kGenerous));
    for (size_t i = 0; i < stats::ReportQueue::kCapacity; ++i) {
        ASSERT_TRUE(report_.Report(8, nullptr)) << i;
    }
    // Capturing starts only now, so the single expected line belongs to the refused report.
    fixtures::LogCapture log;
    EXPECT_FALSE(report_.Report(9, nullptr));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"E:Usage report queue full; report dropped."});
}

// Builds its own sender with a fixed URL, so neither the queue nor the shared statistics URL plays
// a part.
TEST(ReportSenderTest, SilentEndpointIsGivenUpOnAtTheTimeOut) {
    HeldEndpoint endpoint;
    const stats::ReportSender sender(endpoint.url("/held?"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sender.Send("userip="));
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto timeout = std::chrono::milliseconds(stats::ReportSender::kTotalTimeoutMs);
    // The lower bound shows that the sender really waited and did not fail at once; the 100 ms
    // allow for timer inaccuracy.
    EXPECT_GE(waited, timeout - 100ms);
    EXPECT_LT(waited, timeout + 1s);
    EXPECT_TRUE(endpoint.WaitForAbandoned(kGenerous));
}

}  // namespace
