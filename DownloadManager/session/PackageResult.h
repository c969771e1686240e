#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "session/FileTable.h"

namespace session {

// One package file as the download result shows it.
struct ResultRow {
    QString word;                      // ResultWord of the file's result code
    std::filesystem::path targetPath;  // where the file's content landed
};

// What the download result shows of a package, and the one thing it may do: start the
// installer, which the session reports.
struct PackageResult {
    QString productTitle;
    std::vector<ResultRow> rows;  // the package's files in order
    size_t dealtWith = 0;  // the first rows, dealt with in order; the installer is among them
    std::function<void()> installerStarted;  // sends the report that the installer was started
};

// "下载成功", "下载失败" or "未开始" for the FILE_RESULT_* codes; empty for any other code.
QString ResultWord(int32_t resultCode);

// The result of the files as they stand.
PackageResult ResultOf(const FileTable& files, QString productTitle,
                       std::function<void()> installerStarted);

}  // namespace session
