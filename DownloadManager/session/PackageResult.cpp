/*
 * Turns the file table into the rows and the count that the download result shows.
 */
#include "PackageResult.h"

#include <algorithm>

namespace session {

QString ResultWord(int32_t resultCode) {
    switch (resultCode) {
        case FILE_RESULT_FINISHED:
            return QStringLiteral("下载成功");
        case FILE_RESULT_FAILED:
            return QStringLiteral("下载失败");
        case FILE_RESULT_NOT_STARTED:
            return QStringLiteral("未开始");
        default:
            return {};
    }
}

PackageResult ResultOf(const FileTable& files, QString productTitle,
                       std::function<void()> installerStarted) {
    PackageResult result{std::move(productTitle), {}, 0, std::move(installerStarted)};
    const size_t count = std::min<size_t>(files.list.file_count, kFileTableEntries);
    for (size_t k = 0; k < count; ++k) {
        result.rows.push_back({ResultWord(files.result_codes[k].load()), files.target_paths[k]});
    }
    // FailCurrentFile stores current_index - 1, which is -1 when no file has begun. Raised to 0
    // before the conversion, since -1 as a size_t would pass for every row.
    result.dealtWith =
        std::min<size_t>(static_cast<size_t>(std::max(files.finished_count.load(), 0)), count);
    return result;
}

}  // namespace session
