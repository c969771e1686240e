#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/DLBT.h"
#include "kit/detail/SpeedLimits.h"
#include "kit/detail/TransferTypes.h"

namespace kit {

// The BitTorrent engine behind the kit: one session and its transfers, with the kit's own thread
// that takes the engine's notices, samples the source counters and keeps the resume files
// current. Every member may be called from any thread.
class Engine {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // An engine listening on the first free port of the range; null when none is free or the
    // engine would not listen.
    static std::unique_ptr<Engine> Create(const StartParams& params,
                                          const SpeedLimits::Values& limits);
    // Ends the kit's thread and the session. Saves nothing: SaveAll first.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void StartDht();
    void ApplyLimits(const SpeedLimits::Values& limits);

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
    // Pauses the transfer and saves its resume file, or resumes it.
    bool Pause(TransferId id);
    bool Resume(TransferId id);

    // Asks every transfer for a resume save and waits for the answers until `deadline`.
    void SaveAll(Deadline deadline);

    struct Introspection {
        uint16_t listenPort = 0;
        int uploadRateLimit = 0;
        int downloadRateLimit = 0;
        bool dhtEnabled = false;
        uint64_t statusReads = 0;  // since the engine started
    };
    Introspection Inspect() const;
    // Takes the transfer out of the engine but leaves it in the kit's table.
    bool DropFromEngine(TransferId id);

  private:
    struct Impl;
    explicit Engine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit
