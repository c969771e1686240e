/*
 * Holds the single ProcessWide, whose construction C++ makes thread-safe.
 */
#include "kit/detail/ProcessWide.h"

namespace kit {

ProcessWide& Process() {
    static ProcessWide process;
    return process;
}

}  // namespace kit
