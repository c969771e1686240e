#pragma once

#include <string>

namespace platform {

// The calling thread's stack, one frame per line (innermost first, at most 64), symbolised as
// far as the program's symbols allow; empty where the platform cannot walk the stack.
std::string StackTrace();

}  // namespace platform
