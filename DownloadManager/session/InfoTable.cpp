/*
 * Writes the texts of the per-file information table through a row's life: starting texts for each
 * file, fresh figures while it downloads, closing figures when it is finished. The elapsed time
 * and the average speed both come from the row's start time, which is not set here, so the caller
 * must fill it in first. Texts made from figures are cut to the field width.
 */
#include "InfoTable.h"

#include "session/Formatters.h"

namespace session {
namespace {

QString Field(const QString& text) {
    return text.left(static_cast<qsizetype>(kInfoFieldWidth - 1));
}

uint64_t ElapsedSeconds(const QDateTime& now, const UrlInfoRow& row) {
    return ElapsedMilliseconds(now, row.started) / 1000;
}

}  // namespace

void InitInfoTable(UrlInfoTable& table, const FileTable& files) {
    // The count is taken over unclamped while the loop stops at the array's end, so FinishInfoRow
    // has to check an index against both.
    table.count = static_cast<int32_t>(files.list.file_count);
    for (size_t k = 0; k < files.list.file_count && k < kFileTableEntries; ++k) {
        UrlInfoRow& row = table.rows[k];
        row.address = files.list.cur_urls[k].left(static_cast<qsizetype>(kInfoAddressWidth - 1));
        row.state = QStringLiteral("NULL");
        row.size = QStringLiteral("0");
        row.downloaded = QStringLiteral("0");
        row.elapsed = QStringLiteral("00:00:00");
        row.speed = QStringLiteral("0KB");
    }
}

void RefreshInfoRow(UrlInfoRow& row, const QDateTime& now, const DownloaderFigures& figures) {
    row.state = QStringLiteral("Downloading");
    row.elapsed = Field(FormatDuration(static_cast<uint32_t>(ElapsedSeconds(now, row))));
    row.size = Field(FormatSize(static_cast<int64_t>(figures.total)));
    row.downloaded = Field(FormatSize(static_cast<int64_t>(figures.done)));
    row.speed = Field(FormatSize(static_cast<int64_t>(figures.speed)));
}

void FinishInfoRow(UrlInfoTable& table, int index, bool hasDownloader, uint64_t totalSize,
                   const QDateTime& now) {
    if (!hasDownloader || index < 0 || index >= table.count ||
        static_cast<size_t>(index) >= kFileTableEntries) {
        return;
    }
    UrlInfoRow& row = table.rows[static_cast<size_t>(index)];
    // Whole seconds, rounded down: 10485760 bytes in 4 seconds give 2621440 a second, which
    // FormatSize writes as "2.50 MB".
    const uint64_t seconds = ElapsedSeconds(now, row);
    row.state = QStringLiteral("Finished");
    row.size = Field(FormatSize(static_cast<int64_t>(totalSize)));
    row.downloaded = row.size;
    row.elapsed = Field(FormatDuration(static_cast<uint32_t>(seconds)));
    // Under a second is possible only with the clock set back: count it as one.
    row.speed = Field(FormatSize(static_cast<int64_t>(totalSize / (seconds == 0 ? 1 : seconds))));
}

}  // namespace session
