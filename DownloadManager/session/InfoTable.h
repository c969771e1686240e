#pragma once

#include <QDateTime>

#include "session/FileTable.h"
#include "session/ProgressDisplay.h"
#include "session/UrlInfoTable.h"

namespace session {

// Fills the table from the file table at the start command: every row in use shows the file's
// address and nothing done yet. The start times are left alone.
void InitInfoTable(UrlInfoTable& table, const FileTable& files);

// The row of the file being downloaded, as of `now`.
void RefreshInfoRow(UrlInfoRow& row, const QDateTime& now, const DownloaderFigures& figures);

// The row of a finished file: its whole size, the time it took and the average speed. Nothing
// without a downloader or for a row beyond those in use.
void FinishInfoRow(UrlInfoTable& table, int index, bool hasDownloader, uint64_t totalSize,
                   const QDateTime& now);

}  // namespace session
