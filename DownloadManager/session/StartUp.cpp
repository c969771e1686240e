#include "StartUp.h"

#include <glog/logging.h>

#include "kit/DLBT.h"
#include "platform/ProcessLauncher.h"
#include "platform/UserPaths.h"
#include "session/Logging.h"
#include "stats/ReportQueue.h"
#include "stats/ReportSender.h"

namespace session {
namespace {

// As long as the reports of the last moments may hold up the end of the process.
constexpr std::chrono::milliseconds kReportDrainBound{2000};

}  // namespace

StartUp BeginStartUp(std::string_view configurationText, const QString& commandLine) {
    StartUp startUp;
    startUp.product = ReadProductConfig(configurationText);
    SetUpLogging(startUp.product.ProductName, platform::ProgramPath().string());
    stats::SetStatisticsUrl(startUp.product.statisticsUrl);
    startUp.start = ParseStartMode(commandLine);
    return startUp;
}

void EndForHandover(const Handover& handover) {
    if (StartSuccessor(handover)) {
        google::FlushLogFiles(google::GLOG_INFO);
        platform::EndOwnProcess();
    }
}

void EndOfRun() {
    DLBT_Shutdown();
    stats::DrainReports(kReportDrainBound);
}

}  // namespace session
