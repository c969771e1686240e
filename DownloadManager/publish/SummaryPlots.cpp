/*
 * Turns the usage summary's JSON into histograms and these, through gnuplot, into SVG text that
 * can stand inside one HTML page. SummaryPlots builds the plots with their SVG still empty, and
 * DrawSummaryPlots runs gnuplot on one after the other and fills it in. InlineSvg puts a
 * histogram's name into the ids of its drawing, so those names must differ from plot to plot.
 * Values missing from the summary read as 0 or as empty lists and texts, so they are drawn as such
 * and raise no error.
 */
#include "SummaryPlots.h"

#include <QJsonArray>

#include <algorithm>
#include <functional>

#include "publish/Gnuplot.h"
#include "publish/UsageSummary.h"

namespace publish {
namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;
// Files beyond these, by machines that began them, stay in summary.json only.
constexpr int kMostFiles = 20;

// Okabe and Ito's colours, told apart also by those who see colours differently.
const QStringList kColours = {"#0072B2", "#E69F00", "#009E73", "#D55E00", "#CC79A7",
                              "#56B4E9", "#F0E442", "#000000", "#999999", "#7F3C8D"};

// Wraps round after the last colour: with ten colours, index 12 gives 12 % 10 = 2, the third one
// again.
QString Colour(size_t index) {
    return kColours[static_cast<qsizetype>(index % static_cast<size_t>(kColours.size()))];
}

QJsonArray Days(const QJsonObject& summary) {
    return summary.value(QStringLiteral("days")).toArray();
}

// These labels become a plot's rows. The series built from `days` must hold one value per day in
// the same order, or values would stand under the wrong day.
QStringList DayLabels(const QJsonArray& days) {
    QStringList labels;
    for (const auto& day : days) {
        labels.append(day.toObject().value(QStringLiteral("day")).toString());
    }
    return labels;
}

// One series per result code the days hold, in the order the program's run sends them.
Histogram ReportsPerDay(const QJsonArray& days) {
    Histogram plot{
        QStringLiteral("reports_per_day"), QStringLiteral("reports"), DayLabels(days), {}, true};
    // Starting from the known codes fixes their order. Codes found only in the data follow, so a
    // report with an unknown code still shows up in the plot.
    std::vector<int> codes = KnownResults();
    for (const auto& day : days) {
        for (const QString& key :
             day.toObject().value(QStringLiteral("reports")).toObject().keys()) {
            if (std::find(codes.begin(), codes.end(), key.toInt()) == codes.end()) {
                codes.push_back(key.toInt());
            }
        }
    }
    for (const int code : codes) {
        // The colour goes by the number of series kept so far, so codes left out below use none
        // up. If the days hold just two codes, these get colours 0 and 1, whatever their numbers
        // are; a code's colour can therefore differ between summaries.
        Histogram::Series series{
            QString::number(code) + u' ' + ResultName(code), Colour(plot.series.size()), {}};
        double total = 0;
        for (const auto& day : days) {
            const double count = day.toObject()
                                     .value(QStringLiteral("reports"))
                                     .toObject()
                                     .value(QString::number(code))
                                     .toDouble();
            // A day without this code adds 0 rather than nothing, which keeps the series as long
            // as the list of days.
            series.values.push_back(count);
            total += count;
        }
        // Codes that no day reports are left out, so they take no place among the series.
        if (total > 0) {
            plot.series.push_back(series);
        }
    }
    return plot;
}

// A plot with a single series, its number for each day picked or computed by `value` from that
// day's object. `counts` is handed on to the histogram: true for numbers of machines, false for
// speeds, which are fractions.
Histogram PerDay(const QJsonArray& days, const QString& name, const QString& yLabel,
                 const QString& label, bool counts,
                 const std::function<double(const QJsonObject&)>& value) {
    Histogram plot{name, yLabel, DayLabels(days), {{label, Colour(0), {}}}, false, counts};
    for (const auto& day : days) {
        plot.series[0].values.push_back(value(day.toObject()));
    }
    return plot;
}

Histogram BytesPerDay(const QJsonArray& days) {
    Histogram plot{
        QStringLiteral("bytes_per_day"), QStringLiteral("MiB"), DayLabels(days), {}, true};
    const std::pair<const char*, const char*> sources[] = {{"p2p", "peers over TCP (p2p)"},
                                                           {"http", "HTTP sources (p2sp)"},
                                                           {"utp", "peers over uTP"}};
    // Unlike the result codes, a source keeps its series even when all its values are 0, so each
    // source has the same colour in every report. The values are bytes turned into MiB: 5242880
    // becomes 5.
    for (const auto& [key, label] : sources) {
        Histogram::Series series{QString::fromLatin1(label), Colour(plot.series.size()), {}};
        for (const auto& day : days) {
            series.values.push_back(day.toObject()
                                        .value(QStringLiteral("bytes"))
                                        .toObject()
                                        .value(QString::fromLatin1(key))
                                        .toDouble() /
                                    kMebibyte);
        }
        plot.series.push_back(series);
    }
    return plot;
}

Histogram Files(const QJsonObject& summary) {
    std::vector<QJsonObject> files;
    for (const auto& file : summary.value(QStringLiteral("files")).toArray()) {
        files.push_back(file.toObject());
    }
    // Most begun first; files begun equally often stay in the summary's order.
    std::stable_sort(files.begin(), files.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("began")).toInt() > b.value(QStringLiteral("began")).toInt();
    });
    // Must follow the sort, so that the files cut off are the least begun. With 35 files 20
    // remain; with 7 the minimum is 7 and nothing is added.
    files.resize(std::min<size_t>(files.size(), kMostFiles));
    Histogram plot{QStringLiteral("files"), QStringLiteral("machines"), {}, {}, false, true};
    const std::pair<const char*, const char*> columns[] = {
        {"began", "began it (3)"},
        {"released_complete", "released complete (4)"},
        {"released_incomplete", "released incomplete (2)"}};
    // The series are made first, with no values, in the order of `columns`. The loop below relies
    // on this: index `column` means the same entry in both.
    for (const auto& [key, label] : columns) {
        plot.series.push_back({QString::fromLatin1(label), Colour(plot.series.size()), {}});
    }
    // Each file adds one row and one value to every series, so rows and values stay in step.
    for (const QJsonObject& file : files) {
        plot.rows.append(file.value(QStringLiteral("url")).toString());
        for (size_t column = 0; column < std::size(columns); ++column) {
            plot.series[column].values.push_back(
                file.value(QString::fromLatin1(columns[column].first)).toDouble());
        }
    }
    return plot;
}

Histogram ProgressAtRelease(const QJsonObject& summary) {
    Histogram plot{QStringLiteral("progress_at_release"),
                   QStringLiteral("downloads"),
                   {},
                   {{QStringLiteral("released incomplete (2)"), Colour(3), {}}},
                   false,
                   true};
    for (const auto& band : summary.value(QStringLiteral("progress_at_release")).toArray()) {
        const QJsonObject entry = band.toObject();
        // A band from 10 to 20 is labelled "10-20%"; the last '%' has no digit after it, so it is
        // not a place for an argument.
        plot.rows.append(QStringLiteral("%1-%2%")
                             .arg(entry.value(QStringLiteral("from")).toInt())
                             .arg(entry.value(QStringLiteral("to")).toInt()));
        plot.series[0].values.push_back(entry.value(QStringLiteral("downloads")).toDouble());
    }
    return plot;
}

}  // namespace

// The list's order is also the order of drawing. Each entry has two names: the first, with dashes,
// belongs to the plot, while the histogram's own, with underscores, is the one InlineSvg uses. The
// trailing `{}` is the SVG, empty until DrawSummaryPlots fills it in.
std::vector<DrawnPlot> SummaryPlots(const QJsonObject& summary) {
    const QJsonArray days = Days(summary);
    std::vector<DrawnPlot> plots;
    plots.push_back({QStringLiteral("reports-per-day"),
                     QStringLiteral("Reports per day"),
                     QStringLiteral("Reports the statistics endpoint received, by result code."),
                     ReportsPerDay(days),
                     {}});
    plots.push_back({QStringLiteral("machines-per-day"),
                     QStringLiteral("Machines per day"),
                     QStringLiteral("Distinct machines (uid) that sent a report that day."),
                     PerDay(days, QStringLiteral("machines_per_day"), QStringLiteral("machines"),
                            QStringLiteral("machines"), true,
                            [](const QJsonObject& day) {
                                return day.value(QStringLiteral("machines")).toDouble();
                            }),
                     {}});
    plots.push_back({QStringLiteral("files"),
                     QStringLiteral("Files"),
                     QStringLiteral("Per file, the machines that began it and those whose "
                                    "downloader was released complete or incomplete."),
                     Files(summary),
                     {}});
    plots.push_back({QStringLiteral("bytes-per-day"),
                     QStringLiteral("Bytes by source per day"),
                     QStringLiteral("What the players' programs received, in MiB: from peers over "
                                    "TCP, from HTTP sources (web seeds) and from peers over uTP."),
                     BytesPerDay(days),
                     {}});
    plots.push_back({QStringLiteral("speed-per-day"),
                     QStringLiteral("Average speed of completed downloads"),
                     QStringLiteral("downloadbytes / downloadtime of the downloaders released "
                                    "complete, averaged per day, in MiB/s."),
                     PerDay(days, QStringLiteral("speed_per_day"), QStringLiteral("MiB/s"),
                            QStringLiteral("average speed"), false,
                            [](const QJsonObject& day) {
                                // The summary holds bytes per second: 3145728 is drawn as 3 MiB/s.
                                return day.value(QStringLiteral("average_speed")).toDouble() /
                                       kMebibyte;
                            }),
                     {}});
    plots.push_back({QStringLiteral("progress-at-release"),
                     QStringLiteral("Progress at release of incomplete downloads"),
                     QStringLiteral("Downloaders released before their file was complete, by "
                                    "how far they had come."),
                     ProgressAtRelease(summary),
                     {}});
    return plots;
}

DrawnPlots DrawSummaryPlots(const QJsonObject& summary) {
    DrawnPlots drawn;
    drawn.plots = SummaryPlots(summary);
    // By reference, as the SVG is stored in the plot itself.
    for (DrawnPlot& plot : drawn.plots) {
        const GnuplotOutput output = RunGnuplot(HistogramScript(plot.histogram));
        // The first failure ends the drawing, and the message names the plot by its title. The
        // plots returned with it are incomplete: this one and those after it have no SVG, so
        // callers must check `error` first.
        if (!output.error.isEmpty()) {
            drawn.error = plot.title + QStringLiteral(": ") + output.error;
            return drawn;
        }
        plot.svg = InlineSvg(output.output, plot.histogram.name);
    }
    return drawn;
}

// Makes a standalone SVG document fit to share an HTML page with others. `name` should contain
// only characters that an id and a quoted attribute can take.
QString InlineSvg(const QByteArray& svg, const QString& name) {
    QString text = QString::fromUtf8(svg);
    const qsizetype start = text.indexOf(QStringLiteral("<svg"));
    // Drops the XML declaration and whatever else comes before the root element, which has no
    // place inside HTML. At 0 there is nothing to drop, and at -1, with no such element, the text
    // keeps its start.
    if (start > 0) {
        text.remove(0, start);
    }
    // Ids must be unique across the page, but gnuplot gives each drawing the same ones. For the
    // plot "files" this one becomes "files_canvas".
    text.replace(QStringLiteral("id=\"gnuplot_canvas\""),
                 QStringLiteral("id=\"%1_canvas\"").arg(name));
    // Definitions and the references to them must change alike: for "files", id='gpDot' becomes
    // id='files_gpDot' and '#gpDot' becomes '#files_gpDot'. With only one of the two replaced the
    // references would point nowhere; with neither, a plot could pick up the markers of another
    // one on the page.
    text.replace(QStringLiteral("id='gp"), QStringLiteral("id='%1_gp").arg(name));
    text.replace(QStringLiteral("'#gp"), QStringLiteral("'#%1_gp").arg(name));
    return text;
}

}  // namespace publish
