#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "publish/Histogram.h"

namespace publish {

// One plot of the page: what it shows, the series' colours for its legend, and the SVG gnuplot
// drew.
struct DrawnPlot {
    QString id;  // the figure's id in the page
    QString title;
    QString caption;
    Histogram histogram;
    QString svg;  // ready to stand inside the page
};

// The plots of a summary (as SummariseUsage writes it), drawn by gnuplot. `error` says what
// failed.
struct DrawnPlots {
    std::vector<DrawnPlot> plots;
    QString error;
};

DrawnPlots DrawSummaryPlots(const QJsonObject& summary);

// The plots a summary has, without drawing them.
std::vector<DrawnPlot> SummaryPlots(const QJsonObject& summary);

// gnuplot's SVG made fit to stand inside a page beside others: no XML declaration, and the
// ids it gives every drawing (its canvas, its point shapes) carry the plot's name.
QString InlineSvg(const QByteArray& svg, const QString& name);

}  // namespace publish
