// The reports' default binding: the kit's figures, the machine's identity and address, the
// running program.

#include <ctime>

#include "platform/UserPaths.h"
#include "stats/LocalAddress.h"
#include "stats/MachineIdentity.h"
#include "stats/StatisticsReport.h"

namespace stats {

ReportSources KitReportSources() {
    ReportSources sources;
    sources.transfers = query_transfers;
    sources.baselines = kit::Baselines;
    sources.sourceTotals = [] {
        const kit::SourceCounters& counters = kit::Counters();
        return SourceTotals{counters.p2p_bytes.load(), counters.p2sp_bytes.load(),
                            counters.utp_bytes.load()};
    };
    sources.firstFilePath = [](DLBT_HANDLE downloader, char16_t* buffer, int length) {
        return DLBT_Downloader_GetFilePathName(downloader, 0, buffer, length, true);
    };
    sources.secondsSince1970 = [] { return static_cast<int64_t>(std::time(nullptr)); };
    sources.localAddress = LocalIPv4Address;
    sources.programFileName = [] { return platform::ProgramPath().filename().string(); };
    sources.machineIdentifier = machine_identifier;
    return sources;
}

}  // namespace stats

bool report_statistics(int32_t result, DLBT_HANDLE downloader) {
    static stats::StatisticsReport report(stats::KitReportSources(), stats::ProcessReportQueue());
    return report.Report(result, downloader);
}
