/*
 * Turns a histogram into a complete gnuplot script: terminal and axis settings first, then the
 * values as an inline data block, then one plot command that refers to that block. A histogram
 * without rows or series gets a placeholder text in place of data and plot. Text for labels goes
 * through PlotLabel before it is quoted, because the script is built by joining strings.
 */
#include "Histogram.h"

#include <QRegularExpression>

#include <algorithm>

namespace publish {
namespace {

// Labels below the bars stay readable: at most this many of them, evenly spread.
constexpr int kMostRowLabels = 31;
constexpr int kLongestLabel = 40;

// Fixed notation with three decimals and a point whatever the locale, as gnuplot expects: 2
// becomes 2.000.
QString Number(double value) {
    return QString::number(value, 'f', 3);
}

QString Preamble(const Histogram& histogram) {
    QString script;
    script += QStringLiteral(
                  "set terminal svg size 760,320 dynamic noenhanced font \"sans,11\" name \"%1\" "
                  "background rgb \"white\"\n")
                  .arg(histogram.name);
    script += QStringLiteral(
        "set key off\nset border 3\nset xtics nomirror rotate by -45 scale 0\n"
        "set ytics nomirror\nset grid ytics lc rgb \"#dddddd\"\nset yrange [0:*]\n"
        "set style fill solid 0.9 noborder\nset boxwidth 0.8 relative\n"
        "set style data histograms\n");
    script += histogram.stacked ? QStringLiteral("set style histogram rowstacked\n")
                                : QStringLiteral("set style histogram clustered gap 1\n");
    script += QStringLiteral("set ylabel \"%1\"\n").arg(PlotLabel(histogram.yLabel));
    return script;
}

// The tallest bar, stacks summed.
double Highest(const Histogram& histogram) {
    double highest = 0;
    for (qsizetype row = 0; row < histogram.rows.size(); ++row) {
        double stack = 0;
        for (const auto& series : histogram.series) {
            const double value = series.values.at(static_cast<size_t>(row));
            // A stacked row is as high as its sum, a clustered one as its tallest bar: values 3
            // and 4 give 7 or 4.
            stack = histogram.stacked ? stack + value : std::max(stack, value);
        }
        highest = std::max(highest, stack);
    }
    return highest;
}

// Counts of a few get a tick per whole number, so that none falls between two.
QString CountTicks(const Histogram& histogram) {
    return histogram.counts && Highest(histogram) <= 10
               ? QStringLiteral("set ytics 1\nset format y \"%.0f\"\n")
               : QString();
}

// One line per row, the quoted label and then a value per series. Each series needs a value for
// every row, as at() throws on a shorter one.
QString Data(const Histogram& histogram) {
    QString data = QStringLiteral("$data << EOD\n");
    for (qsizetype row = 0; row < histogram.rows.size(); ++row) {
        data += u'"' + PlotLabel(histogram.rows[row]) + u'"';
        for (const auto& series : histogram.series) {
            data += u' ' + Number(series.values.at(static_cast<size_t>(row)));
        }
        data += u'\n';
    }
    return data + QStringLiteral("EOD\n");
}

QString Plot(const Histogram& histogram) {
    // Rounded up, so that the labels never exceed the limit: 31 rows give a step of 1, 32 give 2,
    // and 90 give 3, which labels rows 0, 3, 6 up to 87.
    const qsizetype step = (histogram.rows.size() + kMostRowLabels - 1) / kMostRowLabels;
    QStringList parts;
    for (size_t index = 0; index < histogram.series.size(); ++index) {
        // Column 1 of the data block holds the label and gnuplot counts from 1, so series 0 is
        // column 2.
        const QString column = QString::number(index + 2);
        QString part = QStringLiteral("$data using %1").arg(column);
        // The series share the row labels, so the first one alone sets them; rows between two
        // steps get an empty label.
        if (index == 0) {
            part += QStringLiteral(":xtic(int($0) % %1 == 0 ? stringcolumn(1) : \"\")").arg(step);
        }
        part += QStringLiteral(" lc rgb \"%1\" notitle").arg(histogram.series[index].colour);
        parts.append(part);
    }
    return QStringLiteral("plot ") + parts.join(QStringLiteral(", ")) + u'\n';
}

// Plotting 1/0 draws nothing, but gnuplot needs a plot command to put out the label. The fixed
// ranges give it axes that it could not derive from data.
QString Empty() {
    return QStringLiteral(
        "set label 1 \"no reports of this kind\" at graph 0.5,0.5 center\n"
        "set xrange [0:1]\nset yrange [0:1]\nunset xtics\nplot 1/0 notitle\n");
}

}  // namespace

QString PlotLabel(const QString& text) {
    // Quotes, backslashes and line ends are outside this set, so a label can end neither its
    // quoted string nor its line in the script.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9 ._+:%/()-]"));
    QString label = QString(text).replace(unsafe, QStringLiteral("?"));
    // The dots count towards the limit: 41 characters become 37 and three dots, 40 in all.
    if (label.size() > kLongestLabel) {
        label = label.left(kLongestLabel - 3) + QStringLiteral("...");
    }
    return label;
}

QByteArray HistogramScript(const Histogram& histogram) {
    QString script = Preamble(histogram);
    script += histogram.rows.isEmpty() || histogram.series.empty()
                  ? Empty()
                  : CountTicks(histogram) + Data(histogram) + Plot(histogram);
    return script.toUtf8();
}

}  // namespace publish
