/*
 * Records a fault that was caught, as a dump holding the message and the call stack and as one
 * line appended to a running log. RecordFault makes the product's temporary folder first, writes
 * the dump, then the line, and lets no exception out, so a catch handler can call it.
 */
#include "kit/FaultGuard.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/KitPaths.h"
#include "platform/UniqueFd.h"
#include "platform/UserPaths.h"

namespace kit {
namespace {

// Atomic because faults may be recorded on several threads at once.
std::atomic<int32_t> faultCount{0};

// The local time as ctime() writes it, with every ":" made "." and the line end a space.
std::string DumpStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64] = {};
    if (::asctime_r(&local, text) == nullptr) {
        return "unknown";
    }
    // For example "Wed Jun 30 21:49:08 1993\n" becomes "Wed Jun 30 21.49.08 1993 ", trailing space
    // included.
    std::string stamp(text);
    std::replace(stamp.begin(), stamp.end(), ':', '.');
    std::replace(stamp.begin(), stamp.end(), '\n', ' ');
    return stamp;
}

// No structured dumps here: a text with the fault and the stack of the place that caught it.
void WriteDump(const char* file, const char* function, int line, std::string_view what) {
    std::string dump = std::string("fault in ") + function + " (" + file + ":" +
                       std::to_string(line) + "): " + std::string(what) + "\nstack:\n";
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    // backtrace_symbols() returns one malloc'd block for all the strings, so a single free
    // releases it; on null the loop is skipped and the dump keeps its heading only.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, depth),
                                                         &std::free);
    for (int i = 0; symbols && i < depth; ++i) {
        dump += symbols.get()[i];
        dump += '\n';
    }
    platform::WriteFileAtomically(platform::CrashDumpPath(DumpStamp()), dump);
}

void AppendFaultLine(const char* file, const char* function, int line, int32_t count) {
    char text[1024];
    const int length = std::snprintf(
        text, sizeof text, "EXCEPTION_ACCESS_VIOLATION occured!file=%s,fun=%s, line=%d, stack=%d\n",
        file, function, line, count);
    if (length <= 0) {
        return;
    }
    platform::UniqueFd log(
        ::open(platform::FaultLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (log) {
        // snprintf() returns the length the whole text needed, so 1500 is cut to the 1023
        // characters that are really in the buffer.
        const size_t size = std::min(static_cast<size_t>(length), sizeof text - 1);
        [[maybe_unused]] const ssize_t written = ::write(log.get(), text, size);
    }
}

}  // namespace

void RecordFault(const char* file, const char* function, int line, std::string_view what) noexcept {
    try {
        platform::CreatePrivateFolder(platform::ProductTempFolder());
        WriteDump(file, function, line, what);
        AppendFaultLine(file, function, line, ++faultCount);
    } catch (...) {
        // Recording a fault must not become one.
    }
}

}  // namespace kit
