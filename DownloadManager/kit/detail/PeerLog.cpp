/*
 * Appends peer lines to the log file, driven only by the callers' polls. The first poll writes the
 * separator and starts the clock; later ones write a pass once the interval is over. One mutex
 * covers the whole poll, the peer query included, so the query must not call back into the same
 * log.
 */
#include "kit/detail/PeerLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/CreateFolder.h"
#include "platform/KitPaths.h"
#include "platform/OutputFile.h"
#include "platform/UserPaths.h"

namespace kit {
namespace {

constexpr const char* kSeparator =
    "\n===========================华丽的分割线==================================\n";
constexpr int64_t kPassIntervalSeconds = 60;

// The application-data folder, made when missing; false when it cannot be had.
bool DataFolderAvailable() {
    return !platform::CreatePrivateFolder(platform::DataHome());
}

const char* TypeText(int32_t type) {
    switch (type) {
        case PEER_TYPE_HTTP:
            return ", type: P2SP";
        case PEER_TYPE_UDP:
            return ", type: UDP直连或穿透";
        default:
            return ", type: 标准协议";
    }
}

// Byte counts go into the log as the signed value of their low 32 bits.
int LowSigned(uint64_t value) {
    // For example, 3000000000 is logged as -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

PeerLog::PeerLog() : clock_([] { return static_cast<int64_t>(std::time(nullptr)); }) {}

void PeerLog::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::string PeerLog::FormatLine(const PeerEntry& entry) {
    char line[1024];
    // The precisions bound the reads of address and client, which may fill their arrays without a
    // closing zero.
    const int length = std::snprintf(
        line, sizeof line,
        "ip: %.*s, client: %.*s%s, downloadBytes: %d, downloadSpeed: %d/s, uploadBytes: %d, "
        "uploadSpeed: %d/s\n",
        static_cast<int>(sizeof entry.address), entry.address,
        static_cast<int>(sizeof entry.client), entry.client, TypeText(entry.type),
        LowSigned(entry.downloaded), entry.downloadRate, LowSigned(entry.uploaded),
        entry.uploadRate);
    if (length <= 0) {
        return {};
    }
    // snprintf returns the untruncated length: 1500 would be cut to the 1023 bytes really written.
    return std::string(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
}

void PeerLog::OnPoll(const PeerQuery& peers) {
    std::lock_guard lock(mutex_);
    // Set before the attempt, so a separator that could not be written is not tried again.
    if (!started_) {
        started_ = true;
        if (!DataFolderAvailable()) {
            return;
        }
        // Private like every folder of ours; an existing one is fine.
        platform::CreateFolder(platform::PeerLogFolder());
        platform::OutputFile file;
        // Open() gives an error, so the negation means success.
        if (!file.Open(platform::PeerLogPath())) {
            file.Append(kSeparator);
        }
    }
    if (!lastPass_) {
        lastPass_ = clock_();
    }
    const int64_t now = clock_();
    // Exactly 60 seconds is still too early; 61 is enough.
    if (now - *lastPass_ <= kPassIntervalSeconds) {
        return;
    }
    // A null list counts as a pass and moves lastPass_ on; only a failed write leaves it.
    if (PeerListPtr list = peers(); list && !WritePass(*list)) {
        return;  // tried again at the next poll
    }
    lastPass_ = now;
}

bool PeerLog::WritePass(const PeerList& list) {
    platform::OutputFile file;
    if (!DataFolderAvailable() || file.Open(platform::PeerLogPath())) {
        return false;
    }
    for (int32_t i = 0; i < list.count; ++i) {
        file.Append(FormatLine(list.entries[i]));
    }
    file.Append("\n");
    return true;
}

}  // namespace kit
