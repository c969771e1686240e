/*
 * Appends a readable list of peers to a log file at intervals of more than a minute. Polls drive
 * it: the first writes a separator and starts the interval, and a later one that finds it over
 * asks its callback for the list and writes a line per entry. One mutex is held for the whole
 * poll, including the callback and the file writes, so a slow callback holds up other callers.
 */
#include "kit/PeerLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/KitPaths.h"
#include "platform/UserPaths.h"

namespace kit {
namespace {

constexpr const char* kSeparator =
    "\n===========================华丽的分割线==================================\n";
constexpr int64_t kPassIntervalSeconds = 60;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// The application-data folder, made when missing; false when it cannot be had.
bool DataFolderAvailable() {
    return !platform::CreatePrivateFolder(platform::DataHome());
}

// Created private when missing.
FilePtr OpenForAppending(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // On success the FILE owns the descriptor and closes it; on failure it is still ours to close.
    FilePtr file(::fdopen(fd, "a"));
    if (!file) {
        ::close(fd);
    }
    return file;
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
    // 3,000,000,000 bytes, for example, are logged as -1294967296.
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
    // The precision bounds each read to the field's array, so an address or client that fills it
    // without a terminating null is not read past its end.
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
    return std::string(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
}

void PeerLog::OnPoll(const PeerQuery& peers) {
    std::lock_guard lock(mutex_);
    if (!started_) {
        // Set before the folder check, so the separator is tried once per log object, even when
        // the folder cannot be had.
        started_ = true;
        if (!DataFolderAvailable()) {
            return;
        }
        std::error_code ignored;
        std::filesystem::create_directory(platform::PeerLogFolder(), ignored);
        if (FilePtr file = OpenForAppending(platform::PeerLogPath())) {
            std::fputs(kSeparator, file.get());
        }
    }
    if (!lastPass_) {
        lastPass_ = clock_();
    }
    const int64_t now = clock_();
    // With a pass at second 1000 the next can come at 1061, not at 1060.
    if (now - *lastPass_ <= kPassIntervalSeconds) {
        return;
    }
    if (PeerListPtr list = peers()) {
        if (!DataFolderAvailable()) {
            return;
        }
        FilePtr file = OpenForAppending(platform::PeerLogPath());
        if (!file) {
            return;
        }
        for (int32_t i = 0; i < list->count; ++i) {
            std::fputs(FormatLine(list->entries[i]).c_str(), file.get());
        }
        std::fputs("\n", file.get());
    }
    // Reached also when there was no list, which restarts the interval; a folder or file failure
    // returned earlier, so the next poll tries again.
    lastPass_ = now;
}

PeerLog& ProcessPeerLog() {
    static PeerLog log;
    return log;
}

}  // namespace kit
