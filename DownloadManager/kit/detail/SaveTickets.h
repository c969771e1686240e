#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kit {

// The resume saves of one transfer, numbered as they are asked of the engine and counted as it
// answers them in turn, and the transfer's release, which ends it once the save asked with the
// release is answered. Any thread may ask, answer and wait.
class SaveTickets {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // A save is asked of the engine: its number, to wait for.
    uint64_t Ask();
    // The engine answered the oldest save not yet answered.
    void Answer();
    // The saves up to `ticket` will not be answered: the engine did not take them.
    void GiveUp(uint64_t ticket);
    // True once `ticket` is answered, false when `deadline` came first.
    bool WaitFor(uint64_t ticket, Deadline deadline);

    // Marks the transfer released and, when `save`, asks its last save in the same step, so that
    // an earlier save answered meanwhile cannot end it unsaved. Nothing when it was released
    // already; 0 when no save is to be waited for.
    std::optional<uint64_t> Release(bool save);
    bool released() const;
    // True once, for whoever takes the transfer away: it is released and its last save is
    // answered.
    bool TakeForRemoval();

  private:
    mutable std::mutex mutex_;
    std::condition_variable saved_;
    uint64_t asked_ = 0;
    uint64_t answered_ = 0;
    uint64_t releaseTicket_ = 0;
    bool released_ = false;
    bool removed_ = false;
};

}  // namespace kit
