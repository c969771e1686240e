/*
 * Sends one report by way of the queue to a local nginx and compares the server's access log with
 * the full request expected. The log serves as the record of what really went over the wire,
 * parameter order and encoding included.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "NginxServer.h"
#include "ScratchFolder.h"
#include "bindings/ReportStatistics.h"
#include "platform/UserPaths.h"
#include "stats/LocalAddress.h"
#include "stats/MachineIdentity.h"
#include "stats/ReportQuery.h"
#include "stats/ReportQueue.h"
#include "stats/ReportSender.h"

namespace {

// The default binding: the kit (not started) and the machine itself.
TEST(KitReportSourcesTest, ReportWithoutDownloaderThroughTheKit) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    fixtures::ScratchFolder scratch;
    fixtures::NginxServer server(scratch.path(),
                                 {0, 120, "location = /stats { return 200 \"thanks\\n\"; }"});
    ASSERT_TRUE(server.running()) << server.errorLog();
    // Ends in "?" because the report's parameters are appended directly to it.
    stats::SetStatisticsUrl(server.url("/stats?"));

    // The 7 comes back as `result`; with no downloader the address is empty and the figures are
    // zero.
    ASSERT_TRUE(report_statistics(7, nullptr));
    // The report is queued, so the log may be read only once the queue has drained.
    ASSERT_TRUE(stats::DrainReports(std::chrono::seconds(10)));
    const std::string expected =
        "/stats?userip=" + stats::LocalIPv4Address() + "&uid=" + machine_identifier() +
        "&url=&caller=DLBT_3.6.1&type=5&result=7&totaldownloadbytes=0&totaluploadbytes=0"
        "&progress=0&downloadbytes=0&uploadbytes=0&downloadspeed=0&uploadspeed=0"
        "&downloadtime=0&p2pdownloadbytes=0&p2spdownloadbytes=0&utpdownloadbytes=0"
        "&processName=" +
        stats::PercentEncode(platform::ProgramPath().filename().string()) + " 200\n";
    // Equality with the whole log also proves that exactly one request was made.
    EXPECT_EQ(server.accessLog(), expected);
}

}  // namespace
