#include "kit/detail/FaultGuard.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/KitPaths.h"
#include "platform/LocalTime.h"
#include "platform/StackTrace.h"

namespace kit {
namespace {

std::atomic<int32_t> faultCount{0};

// The local time as ctime() writes it, with every ":" made "." and the line end a space.
std::string DumpStamp() {
    std::string stamp = platform::CtimeText(std::time(nullptr));
    if (stamp.empty()) {
        return "unknown";
    }
    std::replace(stamp.begin(), stamp.end(), ':', '.');
    std::replace(stamp.begin(), stamp.end(), '\n', ' ');
    return stamp;
}

// No structured dumps here: a text with the fault and the stack of the place that caught it.
void WriteDump(const char* file, const char* function, int line, std::string_view what) {
    const std::string dump = std::string("fault in ") + function + " (" + file + ":" +
                             std::to_string(line) + "): " + std::string(what) + "\nstack:\n" +
                             platform::StackTrace();
    platform::WriteCrashDump(DumpStamp(), dump);
}

void AppendFaultLine(const char* file, const char* function, int line, int32_t count) {
    char text[1024];
    const int length = std::snprintf(
        text, sizeof text, "EXCEPTION_ACCESS_VIOLATION occured!file=%s,fun=%s, line=%d, stack=%d\n",
        file, function, line, count);
    if (length <= 0) {
        return;
    }
    platform::AppendToFaultLog(
        std::string_view(text, std::min(static_cast<size_t>(length), sizeof text - 1)));
}

}  // namespace

void RecordFault(const char* file, const char* function, int line, std::string_view what) noexcept {
    try {
        WriteDump(file, function, line, what);
        AppendFaultLine(file, function, line, ++faultCount);
    } catch (const std::exception& failure) {
        // Recording a fault must not become one; the standard error stream is all that is left.
        std::fprintf(stderr, "kit: fault in %s not recorded: %s\n", function, failure.what());
    } catch (...) {
        std::fprintf(stderr, "kit: fault in %s not recorded\n", function);
    }
}

}  // namespace kit
