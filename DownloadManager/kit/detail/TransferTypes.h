#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "kit/DLBT.h"

// What the engine and the kit's operations hand each other about a transfer.
namespace kit {

using TransferId = uint64_t;

// Callers hold a transfer's number in the handle's bits; the handle never points anywhere.
inline TransferId IdOf(DLBT_HANDLE downloader) {
    return static_cast<TransferId>(reinterpret_cast<uintptr_t>(downloader));
}

inline DLBT_HANDLE HandleOf(TransferId id) {
    return reinterpret_cast<DLBT_HANDLE>(static_cast<uintptr_t>(id));
}

// The figures of one transfer at one moment.
struct TransferFigures {
    int state = DLBT_STATE_ERROR;
    uint64_t totalSize = 0;     // content bytes
    uint64_t doneBytes = 0;     // content bytes verified and on disk
    float progress = 0;         // percent
    uint32_t downloadRate = 0;  // payload bytes per second
    uint32_t uploadRate = 0;
    uint64_t totalDownloaded = 0;  // payload bytes since the engine took the transfer
    uint64_t totalUploaded = 0;
};

struct PeerFigures {
    int32_t type = PEER_TYPE_STANDARD;
    int32_t downloadRate = 0;
    int32_t uploadRate = 0;
    uint64_t downloaded = 0;
    uint64_t uploaded = 0;
    std::string address;
    std::string client;
};

struct TransferRequest {
    std::filesystem::path torrentFile;
    std::filesystem::path saveFolder;
    std::filesystem::path resumeFile;  // empty: none
};

}  // namespace kit
