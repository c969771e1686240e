/*
 * Maps the kit's state and figures to what one poll shows: bar, status line and, at the end of a
 * file, the session's next state. DisplayForKitState only builds the answer and the caller applies
 * it; a part left unset means no change to that part of the view.
 */
#include "ProgressDisplay.h"

#include <climits>

#include "kit/DLBT.h"
#include "session/Formatters.h"

namespace session {
namespace {

QString Status(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The time left at the current speed; an unsigned difference, so more done than the total gives
// a very large figure rather than a failure.
QString TimeLeft(const DownloaderFigures& figures) {
    // Avoids dividing by zero: a stalled download shows 00:00:00.
    if (figures.speed == 0) {
        return FormatInto(kSizeTextRoom, "%02d:%02d:%02d", 0, 0, 0);
    }
    // With 1000000 bytes left at 300 bytes a second this is 3333 seconds, shown as 00:55:33.
    const uint64_t seconds = (figures.total - figures.done) / figures.speed;
    return FormatDuration(static_cast<uint32_t>(seconds));
}

}  // namespace

// These are the two states whose display below uses the figures; a new case that uses them must be
// added here too, or it shows zeros.
bool NeedsFigures(int kitState) {
    return kitState == DLBT_STATE_CHECKING || kitState == DLBT_STATE_DOWNLOADING;
}

BarUpdate BarFromProgress(float progress) {
    // Truncated toward zero; a value no int can hold would be undefined to convert.
    const double value = progress;
    // NaN fails both comparisons and so gives 0 as well.
    const int position = value > INT_MIN && value < INT_MAX ? static_cast<int>(value) : 0;
    return {position, FormatInto(kPercentTextRoom, "%d%%", position)};
}

QString DownloadLine(const DownloaderFigures& figures) {
    const QString percent = FormatInto(kPercentTextRoom, "%-.1f%%", double{figures.progress});
    const QString speed = FormatSize(static_cast<int64_t>(figures.speed));
    // In MB even when small, so the amount done does not pass through Byte and KB at the start.
    const QString done = FormatSizeMB(static_cast<int64_t>(figures.done));
    const QString total = FormatSize(static_cast<int64_t>(figures.total));
    return Status("速度：%1/s,  大小：%2/%3,  百分比：%4,  剩余时间：%5")
        .arg(speed, done, total, percent, TimeLeft(figures))
        .left(kStatusTextLength);
}

KitStateDisplay DisplayForKitState(int kitState, const DownloaderFigures& figures) {
    KitStateDisplay display;
    switch (kitState) {
        case DLBT_STATE_QUEUED:
            display.status = Status("已填加");
            break;
        case DLBT_STATE_CHECKING:
            display.bar = BarFromProgress(figures.progress);
            display.status =
                FormatInto(kStatusTextRoom, "文件校验...进度 %-.2f%%...", double{figures.progress});
            display.resumed = true;
            break;
        case DLBT_STATE_METADATA:
            display.status = Status("请求下载种子");
            break;
        case DLBT_STATE_DOWNLOADING:
            display.bar = BarFromProgress(figures.progress);
            display.status = DownloadLine(figures);
            break;
        case DLBT_STATE_PAUSED:
            display.status = Status("暂停");
            break;
        // Both states mean the content is complete. The next state makes the following poll
        // complete the file.
        case DLBT_STATE_FINISHED:
        case DLBT_STATE_SEEDING:
            display.bar = BarUpdate{100, QStringLiteral("100%")};
            display.status = Status("完成...");
            display.nextState = SESSION_FINISHED;
            break;
        case DLBT_STATE_ALLOCATING:
            display.status = Status("空间计算");
            break;
        case DLBT_STATE_ERROR:
            display.status = Status("失败...");
            display.nextState = SESSION_FAILED;
            break;
        default:
            break;
    }
    return display;
}

}  // namespace session
