#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace publish {

// One plot of the usage report: bars per row (a day, a file, a band of progress), one colour per
// series, side by side or stacked.
struct Histogram {
    struct Series {
        QString label;
        QString colour;              // "#rrggbb"
        std::vector<double> values;  // one per row
    };
    QString name;  // the plot's id: letters, digits and '_'
    QString yLabel;
    QStringList rows;
    std::vector<Series> series;
    bool stacked = false;
    bool counts = false;  // whole numbers: no ticks between them
};

// The gnuplot script that draws `histogram` as SVG on standard output, without a key (the page
// shows the series' colours beside the plot). Row labels keep only characters that gnuplot takes
// as they are, so no text from a log can reach the script as anything but a label.
QByteArray HistogramScript(const Histogram& histogram);

// The text a row label keeps in the plot.
QString PlotLabel(const QString& text);

}  // namespace publish
