#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libtorrent/torrent_handle.hpp>

#include "kit/detail/SaveTickets.h"
#include "kit/detail/SourceTally.h"
#include "kit/detail/TransferTypes.h"
#include "kit/detail/WebSeedRetry.h"

namespace kit {

// One transfer of the kit. Everything but the save tickets is set before it enters the table and
// never changes after.
struct Transfer {
    TransferId id = 0;
    lt::torrent_handle handle;  // not valid when the engine never took the transfer
    std::shared_ptr<const lt::torrent_info> info;
    std::filesystem::path resumeFile;
    std::string savePath;
    bool failed = false;  // the save folder could not be made
    // Complete by the engine's account, but a file is not in place as the player's own, full size:
    // the transfer is failed and stopped for good.
    std::atomic<bool> lost{false};
    std::shared_ptr<TransferTally> tally = std::make_shared<TransferTally>();
    SaveTickets saves;
    WebSeedRetry webSeeds;  // the kit thread's own
};

// The kit's transfers by number. A released transfer stays in the table, hidden from the callers,
// until its last save is answered. Any thread may use it.
class TransferTable {
  public:
    // Gives the transfer its number, never given before in this process (so a handle of an
    // engine that stopped names nothing in the next), and enters it.
    TransferId Insert(const std::shared_ptr<Transfer>& transfer);
    void Erase(TransferId id);

    // The transfer a caller may use: in the table and not released.
    std::shared_ptr<Transfer> Find(TransferId id) const;
    // The running transfer of the same torrent, not released and not failed, if there is one.
    std::shared_ptr<Transfer> FindTorrent(const lt::info_hash_t& hashes) const;
    // The one the engine knows by `handle`.
    std::shared_ptr<Transfer> ByHandle(const lt::torrent_handle& handle) const;
    // Every transfer the engine took, released ones waiting for their last save included.
    std::vector<std::shared_ptr<Transfer>> Active() const;

  private:
    mutable std::mutex mutex_;
    std::map<TransferId, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace kit
