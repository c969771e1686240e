#include "kit/SourceSampler.h"

#include "kit/SourceCounters.h"

namespace kit {
namespace {

uint64_t& Slot(SourceBytes& bytes, SourceKind kind) {
    switch (kind) {
        case SourceKind::WebSeed:
            return bytes.webSeed;
        case SourceKind::Utp:
            return bytes.utp;
        case SourceKind::Peer:
            break;
    }
    return bytes.peer;
}

}  // namespace

SourceBytes SourceSampler::Sample(const std::vector<ConnectionSample>& connections,
                                  uint64_t transferReceived) {
    SourceBytes bytes;
    std::unordered_map<std::string, Known> seen;
    for (const auto& connection : connections) {
        const auto previous = known_.find(connection.key);
        uint64_t grown = connection.received;
        // A smaller total under a known key is a new connection to the same place.
        if (previous != known_.end() && previous->second.received <= connection.received) {
            grown -= previous->second.received;
        }
        Slot(bytes, connection.kind) += grown;
        seen[connection.key] = {connection.kind, connection.received};
    }
    attributed_ += bytes.total();

    if (transferReceived > attributed_) {
        // Payload no open connection accounts for came over connections that closed since the
        // last reading: the closed one that had received the most names the kind.
        const Known* closed = nullptr;
        for (const auto& [key, known] : known_) {
            if (seen.count(key) == 0 && (closed == nullptr || known.received > closed->received)) {
                closed = &known;
            }
        }
        if (closed != nullptr) {
            Slot(bytes, closed->kind) += transferReceived - attributed_;
            attributed_ = transferReceived;
        }
    }
    known_ = std::move(seen);
    return bytes;
}

void AddToCounters(const SourceBytes& bytes) {
    auto& counters = Counters();
    counters.p2p_bytes.fetch_add(bytes.peer, std::memory_order_relaxed);
    counters.p2sp_bytes.fetch_add(bytes.webSeed, std::memory_order_relaxed);
    counters.utp_bytes.fetch_add(bytes.utp, std::memory_order_relaxed);
}

}  // namespace kit
