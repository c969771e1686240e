/*
 * Binds the fields of a ReportSources to the kit's counters and functions, the clock and the
 * platform. The lambdas read their figures when they are called, not while the struct is being
 * filled.
 */
#include "bindings/KitReportSources.h"

#include <ctime>

#include "kit/DLBT.h"
#include "kit/SourceCounters.h"
#include "kit/Transfers.h"
#include "platform/UserPaths.h"
#include "stats/LocalAddress.h"
#include "stats/MachineIdentity.h"

namespace bindings {

stats::ReportSources KitReportSources() {
    stats::ReportSources sources;
    sources.transfers = query_transfers;
    sources.baselines = kit::Baselines;
    // The three counters are loaded one after another, so totals taken during a transfer can
    // belong to slightly different moments.
    sources.sourceTotals = [] {
        const kit::SourceCounters& counters = kit::Counters();
        return stats::SourceTotals{counters.p2p_bytes.load(), counters.p2sp_bytes.load(),
                                   counters.utp_bytes.load()};
    };
    sources.firstFilePath = [](DLBT_HANDLE downloader, char16_t* buffer, int length) {
        return DLBT_Downloader_GetFilePathName(downloader, 0, buffer, length, true);
    };
    sources.secondsSince1970 = [] { return static_cast<int64_t>(std::time(nullptr)); };
    sources.localAddress = stats::LocalIPv4Address;
    sources.programFileName = [] { return platform::ProgramPath().filename().string(); };
    sources.machineIdentifier = machine_identifier;
    return sources;
}

}  // namespace bindings
