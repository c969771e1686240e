/*
 * Writes UTF-8 lines to standard output; the timed form adds its suffix and hands over to the
 * plain one, which alone takes the lock.
 */
#include "Output.h"

#include <cstdio>

namespace headless {

void Output::Line(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed for each line, so a reader on a pipe sees it at once.
    std::fflush(stdout);
}

void Output::Line(const QString& text, std::chrono::steady_clock::time_point since) {
    if (!timings_) {
        Line(text);
        return;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - since;
    Line(text + QStringLiteral(" [%1 ms]").arg(took.count(), 0, 'f', 3));
}

}  // namespace headless
