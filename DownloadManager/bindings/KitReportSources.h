#pragma once

#include "stats/StatisticsReport.h"

namespace bindings {

// What the programs' usage reports read: the kit's figures, this machine's identity and
// address, the running program.
stats::ReportSources KitReportSources();

}  // namespace bindings
