#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// EDX of CPUID leaf 1 (the processor's feature flags), after asking leaf 0 as the instruction's
// protocol wants; nothing on a processor that cannot be asked.
std::optional<uint32_t> ProcessorFeatureFlags();

}  // namespace platform
