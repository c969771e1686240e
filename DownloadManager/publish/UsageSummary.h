#pragma once

#include <QJsonObject>
#include <QStringList>

#include <vector>

#include "publish/UsageReport.h"

namespace publish {

// The figures of a usage report, as summary.json holds them:
//   "reports", "machines", "first_report", "last_report", "logs", "skipped_lines";
//   "days": per UTC day, "reports" per result code, distinct "machines", "bytes" received by
//     source ("p2p", "http", "utp"), "completed_downloads" and their "average_speed" (bytes per
//     second, downloadbytes / downloadtime of the reports of downloaders released complete);
//   "files": per file name, the machines that "began" it (result 3) and those whose downloader
//     was released complete (4, "released_complete") or incomplete (2, "released_incomplete");
//   "progress_at_release": incomplete releases by progress, in tens of percent.
// `reports` are in time order. Bytes by source come from the process totals each report
// carries: a machine's totals that go down belong to a new run of the program.
QJsonObject SummariseUsage(const std::vector<UsageReport>& reports, const QStringList& logs,
                           int skippedLines);

// The result codes the program sends, and what each says.
QString ResultName(int result);
const std::vector<int>& KnownResults();

}  // namespace publish
