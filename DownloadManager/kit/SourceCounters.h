#pragma once

#include <atomic>
#include <cstdint>

// Payload bytes received by the whole process, by kind of connection, across every engine it
// starts. Written by the kit's own thread, read by the statistics report from any thread.
namespace kit {

struct SourceCounters {
    std::atomic<uint64_t> p2p_bytes{0};   // standard BitTorrent peers
    std::atomic<uint64_t> p2sp_bytes{0};  // web seeds and HTTP seeds
    std::atomic<uint64_t> utp_bytes{0};   // UDP (uTP) connections
};

SourceCounters& Counters();

// The transfer baselines the state hooks take at the first downloading poll of the process; a
// later engine keeps them.
struct ReportBaselines {
    uint64_t download = 0;
    uint64_t upload = 0;
    bool taken = false;
};

ReportBaselines Baselines();

}  // namespace kit
