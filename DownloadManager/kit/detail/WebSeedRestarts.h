#pragma once

#include <atomic>
#include <cstdint>

namespace kit {

// Asks every web-seed connection to start over. The engine gives a connection the right to read
// all it has asked for in one grant; a web seed asks for several pieces at a time, so a limit set
// while such a grant lasts would not hold for seconds. A new connection asks again, under the
// limit. Each connection compares the generation it last saw.
class WebSeedRestarts {
  public:
    void Request() { generation_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Generation() const { return generation_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> generation_{0};
};

}  // namespace kit
