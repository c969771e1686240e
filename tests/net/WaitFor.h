#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits (at most `bound`, ten seconds unless given, looking every 10 ms) until `done` holds;
// false when it never did.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
