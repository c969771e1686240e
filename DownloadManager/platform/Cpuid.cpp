/*
 * Asks the processor for its feature flags, and answers nothing when either leaf is unavailable or
 * the build is not for x86.
 */
#include "platform/Cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

std::optional<uint32_t> ProcessorFeatureFlags() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 ||
        __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return std::nullopt;
    }
    return edx;
#else
    return std::nullopt;
#endif
}

}  // namespace platform
