#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Payload received per connection, as the engine's network thread sees it arrive, and the
// once-a-second reading that moves it into the process-wide source counters.
namespace kit {

enum class SourceKind { Peer, WebSeed, Utp };

struct SourceBytes {
    uint64_t peer = 0;
    uint64_t webSeed = 0;
    uint64_t utp = 0;
    uint64_t total() const { return peer + webSeed + utp; }
};

// One connection. Written by the engine's network thread; read by the reading.
class ConnectionTally {
  public:
    void Receive(SourceKind kind, uint64_t bytes);
    // The connection ended; what it received up to now is still read once more.
    void Close() { closed_ = true; }

  private:
    friend class TransferTally;
    std::atomic<int> kind_{static_cast<int>(SourceKind::Peer)};
    std::atomic<uint64_t> received_{0};
    std::atomic<bool> closed_{false};
    uint64_t read_ = 0;  // the reading's own: bytes already handed out
};

// The connections of one transfer.
class TransferTally {
  public:
    // A connection opens.
    std::shared_ptr<ConnectionTally> Open();
    // What every connection received since the last reading, by kind; closed connections are
    // read a last time and dropped.
    SourceBytes Read();
    // Payload bytes per second between the last two readings.
    uint32_t Rate() const { return rate_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ConnectionTally>> connections_;
    std::chrono::steady_clock::time_point lastRead_ = std::chrono::steady_clock::now();
    std::atomic<uint32_t> rate_{0};
};

// Adds `bytes` to the process-wide counters.
void AddToCounters(const SourceBytes& bytes);

}  // namespace kit
