#pragma once

#include <ctime>
#include <string>

namespace platform {

// `time` in local time as ctime() writes it ("Wed Jun 30 21:49:08 1993\n"); empty when it cannot
// be converted. Safe from any thread.
std::string CtimeText(std::time_t time);

}  // namespace platform
