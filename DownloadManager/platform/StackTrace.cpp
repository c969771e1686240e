/*
 * Turns the calling thread's return addresses into lines of text with backtrace and
 * backtrace_symbols.
 */
#include "StackTrace.h"

#include <execinfo.h>
#include <cstdlib>
#include <memory>

namespace platform {

std::string StackTrace() {
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    // The strings lie in the same malloc block as the pointers, so one free releases everything. A
    // null result leaves the trace empty.
    const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, depth),
                                                               &std::free);
    std::string trace;
    for (int i = 0; symbols && i < depth; ++i) {
        trace += symbols.get()[i];
        trace += '\n';
    }
    return trace;
}

}  // namespace platform
