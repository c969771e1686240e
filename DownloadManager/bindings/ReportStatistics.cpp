/*
 * Sends each usage report through one report object, built on the first call and shared by all
 * later ones.
 */
#include "bindings/ReportStatistics.h"

#include "bindings/KitReportSources.h"
#include "stats/ReportQueue.h"
#include "stats/StatisticsReport.h"

bool report_statistics(int32_t result, DLBT_HANDLE downloader) {
    static stats::StatisticsReport report(bindings::KitReportSources(),
                                          stats::ProcessReportQueue());
    return report.Report(result, downloader);
}
