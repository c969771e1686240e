#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <libtorrent/fwd.hpp>

#include "kit/detail/TransferTable.h"

namespace kit {

// Keeps the transfers' resume files current: asks the engine for resume data and, when it
// answers, replaces the file atomically after syncing the data it describes.
class ResumeSaver {
  public:
    using Deadline = SaveTickets::Deadline;

    explicit ResumeSaver(const TransferTable& table) : table_(table) {}

    // Asks for a save of the transfer's resume file; returns the ticket to wait for.
    uint64_t Request(Transfer& transfer, lt::resume_data_flags_t flags);
    // Asks for the save numbered `ticket`, which the caller took.
    void Ask(Transfer& transfer, lt::resume_data_flags_t flags, uint64_t ticket);
    // Asks every transfer for a save.
    void RequestAll(lt::resume_data_flags_t flags);
    // Asks every transfer for a save and waits for the answers until `deadline`.
    void SaveAll(Deadline deadline);

    // The engine's answers; each gives the transfer it answered for, null for one not ours.
    std::shared_ptr<Transfer> OnSaved(const lt::save_resume_data_alert& alert);
    std::shared_ptr<Transfer> OnSaveFailed(const lt::save_resume_data_failed_alert& alert);

    // How often running transfers are saved (30 s unless changed); the whole process's.
    static void SetInterval(std::chrono::seconds interval);
    static std::chrono::seconds Interval();

  private:
    const TransferTable& table_;
};

}  // namespace kit
