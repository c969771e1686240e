#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Turns the engine's per-connection payload totals of one transfer, read once a second, into the
// bytes each kind of connection received since the previous reading.
namespace kit {

enum class SourceKind { Peer, WebSeed, Utp };

struct ConnectionSample {
    std::string key;  // the same for one connection from one reading to the next
    SourceKind kind = SourceKind::Peer;
    uint64_t received = 0;  // payload received over this connection since it opened
};

struct SourceBytes {
    uint64_t peer = 0;
    uint64_t webSeed = 0;
    uint64_t utp = 0;
    uint64_t total() const { return peer + webSeed + utp; }
};

class SourceSampler {
  public:
    // `transferReceived`: payload the whole transfer received since the engine took it, read
    // before `connections`. Bytes of connections that closed between two readings are given to
    // the kind of those connections, so that the kinds add up to what the transfer received.
    SourceBytes Sample(const std::vector<ConnectionSample>& connections, uint64_t transferReceived);

  private:
    struct Known {
        SourceKind kind;
        uint64_t received;
    };
    std::unordered_map<std::string, Known> known_;
    uint64_t attributed_ = 0;  // bytes handed out so far
};

// Adds `bytes` to the process-wide counters.
void AddToCounters(const SourceBytes& bytes);

}  // namespace kit
