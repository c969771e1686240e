/*
 * Keeps the transfers by number under one mutex and returns shared pointers, so a transfer that
 * was found stays alive even if Erase removes it meanwhile. The lookups differ in what they pass
 * over: Find skips released transfers, FindTorrent released and failed ones, Active failed ones,
 * and ByHandle none.
 */
#include "kit/detail/TransferTable.h"

#include <atomic>

#include <libtorrent/torrent_info.hpp>

namespace kit {
namespace {

// Shared by all tables, so a new table continues the count; starting at 1 leaves 0 to transfers
// not yet entered.
std::atomic<TransferId> nextId{1};

}  // namespace

TransferId TransferTable::Insert(const std::shared_ptr<Transfer>& transfer) {
    std::lock_guard lock(mutex_);
    // Set under the lock and before the map holds the transfer, so whoever finds it there sees its
    // number.
    transfer->id = nextId++;
    transfers_[transfer->id] = transfer;
    return transfer->id;
}

void TransferTable::Erase(TransferId id) {
    std::lock_guard lock(mutex_);
    transfers_.erase(id);
}

std::shared_ptr<Transfer> TransferTable::Find(TransferId id) const {
    std::lock_guard lock(mutex_);
    const auto found = transfers_.find(id);
    if (found == transfers_.end() || found->second->saves.released()) {
        return nullptr;
    }
    return found->second;
}

std::shared_ptr<Transfer> TransferTable::FindTorrent(const lt::info_hash_t& hashes) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, transfer] : transfers_) {
        // A transfer that could not start does not stand in the way of a new attempt.
        if (!transfer->failed && !transfer->saves.released() &&
            transfer->info->info_hashes() == hashes) {
            return transfer;
        }
    }
    return nullptr;
}

std::shared_ptr<Transfer> TransferTable::ByHandle(const lt::torrent_handle& handle) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, transfer] : transfers_) {
        if (transfer->handle == handle) {
            return transfer;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<Transfer>> TransferTable::Active() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Transfer>> active;
    for (const auto& [id, transfer] : transfers_) {
        if (!transfer->failed) {
            active.push_back(transfer);
        }
    }
    return active;
}

}  // namespace kit
