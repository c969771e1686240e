/*
 * Settles saves by comparing two counters under one mutex: a ticket is the value asked_ reached,
 * and it is done once answered_ is at least that.
 */
#include "kit/detail/SaveTickets.h"

#include <algorithm>

namespace kit {

uint64_t SaveTickets::Ask() {
    std::lock_guard lock(mutex_);
    return ++asked_;
}

void SaveTickets::Answer() {
    std::lock_guard lock(mutex_);
    ++answered_;
    saved_.notify_all();
}

void SaveTickets::GiveUp(uint64_t ticket) {
    std::lock_guard lock(mutex_);
    // The maximum keeps a late give-up from lowering the count.
    answered_ = std::max(answered_, ticket);
    saved_.notify_all();
}

bool SaveTickets::WaitFor(uint64_t ticket, Deadline deadline) {
    std::unique_lock lock(mutex_);
    return saved_.wait_until(lock, deadline, [&] { return answered_ >= ticket; });
}

std::optional<uint64_t> SaveTickets::Release(bool save) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return std::nullopt;
    }
    released_ = true;
    // Ticket 0 is met from the start; with two saves asked, the release waits for answer 3.
    releaseTicket_ = save ? ++asked_ : 0;
    return releaseTicket_;
}

bool SaveTickets::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

bool SaveTickets::TakeForRemoval() {
    std::lock_guard lock(mutex_);
    // removed_ lets just one caller win.
    if (!released_ || removed_ || answered_ < releaseTicket_) {
        return false;
    }
    removed_ = true;
    return true;
}

}  // namespace kit
