#pragma once

#include <exception>
#include <string_view>

// Contains faults of the engine inside a kit operation: the operation answers its fallback, a
// dump and a line of the fault log are left behind, and the process goes on.
namespace kit {

// Writes the dump and appends the fault line; never throws.
void RecordFault(const char* file, const char* function, int line, std::string_view what) noexcept;

template <typename Result, typename Body>
Result Guarded(const char* file, const char* function, int line, Result fallback,
               Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& fault) {
        RecordFault(file, function, line, fault.what());
    } catch (...) {
        RecordFault(file, function, line, "unknown exception");
    }
    return fallback;
}

template <typename Body>
void GuardedVoid(const char* file, const char* function, int line, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& fault) {
        RecordFault(file, function, line, fault.what());
    } catch (...) {
        RecordFault(file, function, line, "unknown exception");
    }
}

}  // namespace kit

// In a kit operation: runs the statements in braces under the guard.
#define KIT_GUARDED(fallback, ...) \
    ::kit::Guarded(__FILE_NAME__, __func__, __LINE__, fallback, [&]() __VA_ARGS__)
#define KIT_GUARDED_VOID(...) \
    ::kit::GuardedVoid(__FILE_NAME__, __func__, __LINE__, [&]() __VA_ARGS__)
