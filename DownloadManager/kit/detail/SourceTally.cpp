/*
 * Counts payload per connection without a lock on the receiving side and turns the growing totals
 * into differences at each reading. Open shares a tally between the transfer's list and its
 * caller, Receive adds to it, and Read sorts what came since its last pass by kind and derives the
 * rate. AddToCounters adds such a result to the process-wide counters, so each result may go in
 * only once.
 */
#include "kit/detail/SourceTally.h"

#include <algorithm>
#include <cstdint>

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

void ConnectionTally::Receive(SourceKind kind, uint64_t bytes) {
    // Stored before the release add, so a reading that acquires the new total sees this kind or a
    // later one.
    kind_.store(static_cast<int>(kind), std::memory_order_relaxed);
    received_.fetch_add(bytes, std::memory_order_release);
}

std::shared_ptr<ConnectionTally> TransferTally::Open() {
    auto connection = std::make_shared<ConnectionTally>();
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    return connection;
}

SourceBytes TransferTally::Read() {
    SourceBytes bytes;
    std::lock_guard lock(mutex_);
    // Each connection is looked at exactly once; closed ones a last time before they go.
    std::erase_if(connections_, [&bytes](const std::shared_ptr<ConnectionTally>& connection) {
        // Closed first, then the total: a closed connection receives nothing more.
        const bool closed = connection->closed_.load(std::memory_order_acquire);
        const uint64_t received = connection->received_.load(std::memory_order_acquire);
        const auto kind =
            static_cast<SourceKind>(connection->kind_.load(std::memory_order_relaxed));
        // With 1000 bytes already handed out and a total of 1500, 500 go to the latest kind, even
        // if it changed between readings.
        Slot(bytes, kind) += received - connection->read_;
        connection->read_ = received;
        return closed;
    });
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastRead_).count();
    lastRead_ = now;
    if (seconds > 0) {
        const double rate = static_cast<double>(bytes.total()) / seconds;
        // Capped first, since converting a double beyond the range of uint32_t is undefined.
        rate_.store(static_cast<uint32_t>(std::min(rate, double{UINT32_MAX})),
                    std::memory_order_relaxed);
    }
    return bytes;
}

void AddToCounters(const SourceBytes& bytes) {
    auto& counters = Counters();
    counters.p2p_bytes.fetch_add(bytes.peer, std::memory_order_relaxed);
    counters.p2sp_bytes.fetch_add(bytes.webSeed, std::memory_order_relaxed);
    counters.utp_bytes.fetch_add(bytes.utp, std::memory_order_relaxed);
}

}  // namespace kit
