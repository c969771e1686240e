/*
 * Builds the usage report's HTML page as one string from the summary's JSON object and the plots
 * already drawn. ReportPage appends the pieces in reading order: head with the style sheet,
 * totals, one figure per plot, the files' table and a closing link. The helpers hold no state, and
 * each returns a finished fragment. Text such as labels, titles and addresses goes through Escaped
 * on its way into the markup.
 */
#include "ReportPage.h"

#include <QJsonArray>

namespace publish {
namespace {

const char kStyle[] =
    "body{font-family:sans-serif;margin:2em auto;max-width:820px;padding:0 1em;color:#222}\n"
    "figure{margin:2.5em 0}figure h2{margin:0 0 .3em;font-size:1.15em}\n"
    "figure svg{width:100%;height:auto;display:block}\n"
    "figcaption{color:#555;font-size:.9em}\n"
    ".legend{list-style:none;padding:0;margin:.4em 0;display:flex;flex-wrap:wrap;gap:.4em 1.2em;"
    "font-size:.9em}\n"
    ".swatch{display:inline-block;width:.9em;height:.9em;margin-right:.35em;vertical-align:-.1em}\n"
    "table{border-collapse:collapse;font-size:.9em}\n"
    "th,td{padding:.25em .7em;border-bottom:1px solid #ddd;text-align:right}\n"
    "th:first-child,td:first-child{text-align:left}\n";

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString Totals(const QJsonObject& summary) {
    // A key that is missing, or whose value is no whole number, gives 0 through toInt, so an
    // incomplete summary still yields a page.
    const auto number = [&summary](const char* key) {
        return QString::number(summary.value(QString::fromLatin1(key)).toInt());
    };
    QStringList logs;
    for (const auto& log : summary.value(QStringLiteral("logs")).toArray()) {
        logs.append(Escaped(log.toString()));
    }
    QString text =
        QStringLiteral("<p>%1 reports from %2 machines").arg(number("reports"), number("machines"));
    // The period is printed only when the summary has a first report; last_report is then read
    // without a test of its own and would show as empty text if absent.
    if (summary.contains(QStringLiteral("first_report"))) {
        text += QStringLiteral(", %1 to %2 (UTC)")
                    .arg(Escaped(summary.value(QStringLiteral("first_report")).toString()),
                         Escaped(summary.value(QStringLiteral("last_report")).toString()));
    }
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls, a log name holding "%2" would itself be taken for a place to fill.
    text += QStringLiteral(". Logs: %1; %2 lines in them were not reports.</p>\n")
                .arg(logs.join(QStringLiteral(", ")), number("skipped_lines"));
    return text;
}

QString Legend(const Histogram& histogram) {
    QString legend = QStringLiteral("<ul class=\"legend\">");
    for (const auto& series : histogram.series) {
        legend +=
            QStringLiteral("<li><span class=\"swatch\" style=\"background:%1\"></span>%2</li>")
                .arg(series.colour, Escaped(series.label));
    }
    return legend + QStringLiteral("</ul>\n");
}

// The drawing goes in unescaped because it is markup to be rendered, while title and caption are
// text and are escaped. All five values share one arg call, so a percent sign and digit inside the
// drawing are left alone.
QString Figure(const DrawnPlot& plot) {
    return QStringLiteral(
               "<figure class=\"plot\" id=\"%1\">\n<h2>%2</h2>\n%3\n%4<figcaption>%5"
               "</figcaption>\n</figure>\n")
        .arg(plot.id, Escaped(plot.title), plot.svg, Legend(plot.histogram), Escaped(plot.caption));
}

QString Count(const QJsonObject& entry, const char* key) {
    return QString::number(entry.value(QString::fromLatin1(key)).toInt());
}

QString FilesTable(const QJsonObject& summary) {
    QString table = QStringLiteral(
        "<h2>Files</h2>\n<table>\n<tr><th>file</th><th>began (3)</th>"
        "<th>released complete (4)</th><th>released incomplete (2)</th></tr>\n");
    // Each entry gives one row, its cells in the order of the headings above; a count the entry
    // lacks shows as 0.
    for (const auto& value : summary.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        table +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                .arg(Escaped(file.value(QStringLiteral("url")).toString()), Count(file, "began"),
                     Count(file, "released_complete"), Count(file, "released_incomplete"));
    }
    return table + QStringLiteral("</table>\n");
}

}  // namespace

QString ReportPage(const QJsonObject& summary, const std::vector<DrawnPlot>& plots) {
    QString page = QStringLiteral(
                       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Usage report</title>\n<style>\n%1</style>\n</head>\n<body>\n"
                       "<h1>Usage report</h1>\n")
                       .arg(QString::fromLatin1(kStyle));
    // From here on the pieces are appended rather than passed through arg, so percent signs in
    // finished fragments need no care.
    page += Totals(summary);
    for (const DrawnPlot& plot : plots) {
        page += Figure(plot);
    }
    page += FilesTable(summary);
    // The link is relative, so it resolves only while summary.json lies in the same folder as the
    // page.
    page += QStringLiteral(
        "<p>Every figure of this page: <a href=\"summary.json\">summary.json</a>.</p>\n"
        "</body>\n</html>\n");
    return page;
}

}  // namespace publish
