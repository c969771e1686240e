#include "StartUp.h"

#include "platform/UserPaths.h"
#include "session/Logging.h"
#include "stats/ReportSender.h"

namespace session {

StartUp BeginStartUp(std::string_view configurationText, const QString& commandLine) {
    StartUp startUp;
    startUp.product = ReadProductConfig(configurationText);
    SetUpLogging(startUp.product.ProductName, platform::ProgramPath().string());
    stats::SetStatisticsUrl(startUp.product.statisticsUrl);
    startUp.start = ParseStartMode(commandLine);
    return startUp;
}

}  // namespace session
