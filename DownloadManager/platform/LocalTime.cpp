/*
 * Formats a time through the reentrant localtime_r and asctime_r, with buffers on the caller's
 * stack.
 */
#include "LocalTime.h"

#include <time.h>

namespace platform {

std::string CtimeText(std::time_t time) {
    std::tm local{};
    char text[64] = {};
    if (::localtime_r(&time, &local) == nullptr || ::asctime_r(&local, text) == nullptr) {
        return {};
    }
    return text;
}

}  // namespace platform
