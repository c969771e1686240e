#include "Formatters.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace session {
namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = kKB * 1024;
constexpr int64_t kGB = kMB * 1024;
constexpr int64_t kTB = kGB * 1024;

QString FormatUnits(int64_t bytes, int64_t unit, const char* format) {
    return FormatInto(kSizeTextRoom, format,
                      static_cast<double>(bytes) / static_cast<double>(unit));
}

// The wall-clock reading of a local time, taken as if it were universal time: the difference of
// two readings then follows the clock faces, as file times made from local times do.
int64_t WallClockMilliseconds(const QDateTime& local) {
    const QDateTime faces(local.date(), local.time(), Qt::UTC);
    return faces.toMSecsSinceEpoch();
}

}  // namespace

QString FormatInto(size_t room, const char* format, ...) {
    std::vector<char> buffer(room, '\0');
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    return QString::fromUtf8(buffer.data());
}

QString FormatSize(int64_t bytes) {
    if (bytes >= kTB) {
        return FormatUnits(bytes, kTB, "%-.2f TB");
    }
    if (bytes >= kGB) {
        return FormatUnits(bytes, kGB, "%-.2f GB");
    }
    if (bytes >= kMB) {
        return FormatUnits(bytes, kMB, "%-.2f MB");
    }
    if (bytes >= kKB) {
        return FormatUnits(bytes, kKB, "%-.2f KB");
    }
    return FormatInto(kSizeTextRoom, "%d Byte", static_cast<int32_t>(bytes));
}

QString FormatSizeMB(int64_t bytes) {
    if (bytes >= kTB) {
        return FormatUnits(bytes, kTB, "%-.2f TB");
    }
    if (bytes >= kGB) {
        return FormatUnits(bytes, kGB, "%-.2f GB");
    }
    return FormatUnits(bytes, kMB, "%-.2f MB");
}

QString FormatDuration(uint32_t seconds) {
    return FormatInto(kSizeTextRoom, "%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60,
                      seconds % 60);
}

uint64_t ElapsedMilliseconds(const QDateTime& now, const QDateTime& start) {
    // In 100-ns units as file times count, then divided as an unsigned number.
    const int64_t ticks = (WallClockMilliseconds(now) - WallClockMilliseconds(start)) * 10000;
    return static_cast<uint64_t>(ticks) / 10000;
}

}  // namespace session
