#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

#include "publish/SummaryPlots.h"

namespace publish {

// index.html of a usage report: the summary's totals, every plot inline with its legend and
// caption, and the files' table; it needs nothing but itself to open.
QString ReportPage(const QJsonObject& summary, const std::vector<DrawnPlot>& plots);

}  // namespace publish
