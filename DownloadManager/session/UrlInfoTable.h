#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

#include "session/FileTable.h"

namespace session {

// Widths of the text fields in characters, the terminating NUL included: a field holds at most
// one character less.
inline constexpr size_t kInfoAddressWidth = 261;
inline constexpr size_t kInfoFieldWidth = 20;

// One package file's transfer as the download-information dialog shows it.
struct UrlInfoRow {
    QString address;     // the file's entry of cur_urls
    QString state;       // "NULL", "Downloading" or "Finished"
    QString size;        // formatted size of the whole file
    QString downloaded;  // formatted size already downloaded
    QString elapsed;     // formatted duration since the file's downloader was created
    QString speed;       // formatted size per second; the dialog appends "/S"
    QDateTime started;   // local date and time at which the file's downloader was created
};

struct UrlInfoTable {
    int32_t count = 0;  // rows in use
    std::array<UrlInfoRow, kFileTableEntries> rows;
};

// Gives the information dialog its copy of the table, the current file's row refreshed first.
class InfoTableSource {
  public:
    virtual ~InfoTableSource() = default;
    virtual void SnapshotInfoTable(UrlInfoTable& out) = 0;
};

}  // namespace session
