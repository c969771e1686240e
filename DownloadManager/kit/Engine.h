#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/DLBT.h"

// The BitTorrent engine behind the kit: one session, its transfers, and the kit's own thread that
// takes the engine's notices, samples the source counters and keeps the resume files current.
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

class Engine {
  public:
    // Starts the process's engine on the first free listen port of the range. False when none is
    // free or the engine would not listen. A second call finds it running and answers true.
    static bool Start(const StartParams& params);
    // The running engine, or null.
    static Engine* Running();

    // Bytes per second, 0 or less unlimited; kept for a later start when none runs yet.
    static void SetUploadLimit(int bytesPerSecond);
    static void SetDownloadLimit(int bytesPerSecond);

    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void StartDht();
    // A validated IPv4 address and port. False when the text is not an IPv4 address.
    bool SetHoleServer(const std::string& address, uint16_t port);

    // Null when the torrent file cannot be read. A save folder that cannot be made gives a
    // transfer in the error state. A torrent the engine already holds gives its existing id.
    std::optional<TransferId> Add(const TransferRequest& request);
    std::optional<TransferFigures> Figures(TransferId id) const;
    std::optional<std::vector<PeerFigures>> Peers(TransferId id) const;
    // The UTF-8 path of file `index`: inside the torrent with "\" separators, or the full native
    // path in the save folder.
    std::optional<std::string> FilePath(TransferId id, int index, bool relative) const;
    // Saves the resume file, then removes the transfer and keeps its files.
    bool Release(TransferId id);

    // Saves every resume file and stops the engine; the process is ending.
    void Shutdown();

    struct Introspection {
        uint16_t listenPort = 0;
        int uploadRateLimit = 0;
        int downloadRateLimit = 0;
        bool dhtEnabled = false;
        std::string holeServer;  // "address:port", empty when none was set
    };
    Introspection Inspect() const;
    static void SetResumeSaveInterval(std::chrono::seconds interval);
    // Takes the transfer out of the engine but leaves it in the kit's table.
    bool DropFromEngine(TransferId id);

  private:
    struct Impl;
    explicit Engine(std::unique_ptr<Impl> impl);
    // Sets one integer setting of the running engine's session, if one runs.
    static void ApplyToRunning(int setting, int value);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit
