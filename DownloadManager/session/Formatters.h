#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace session {

// Room of the text buffers, the terminating NUL included: a text holds one character less.
inline constexpr size_t kSizeTextRoom = 20;
inline constexpr size_t kPercentTextRoom = 10;
inline constexpr size_t kStatusTextRoom = 261;

// "1.50 GB", ..., "1023 Byte" (the low 32 bits as a signed number below 1 KB).
QString FormatSize(int64_t bytes);

// Like FormatSize from 1 GB up; every smaller value, negative ones too, in MB.
QString FormatSizeMB(int64_t bytes);

// "hh:mm:ss" with the hours not wrapped.
QString FormatDuration(uint32_t seconds);

// now - start of two local wall-clock times, in milliseconds as an unsigned number: a start after
// now gives a huge value rather than a negative one.
uint64_t ElapsedMilliseconds(const QDateTime& now, const QDateTime& start);

// printf into a buffer of `room` bytes (cut as snprintf cuts), as text.
QString FormatInto(size_t room, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace session
