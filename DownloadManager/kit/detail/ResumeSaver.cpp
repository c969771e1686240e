#include "kit/detail/ResumeSaver.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "kit/detail/FaultGuard.h"
#include "platform/AtomicFile.h"
#include "platform/DataSync.h"

namespace kit {
namespace {

std::atomic<int64_t> intervalSeconds{30};

// Pushes the transfer's file data to the disk, so that a resume file written after it never
// claims pieces a power cut could still take away. Files not made yet have nothing to push.
void SyncFiles(const lt::torrent_info& info, const std::string& savePath) {
    const auto& files = info.files();
    for (const lt::file_index_t index : files.file_range()) {
        if (!files.pad_file_at(index)) {
            platform::SyncFileData(files.file_path(index, savePath));
        }
    }
}

}  // namespace

uint64_t ResumeSaver::Request(Transfer& transfer, lt::resume_data_flags_t flags) {
    const uint64_t ticket = transfer.saves.Ask();
    Ask(transfer, flags, ticket);
    return ticket;
}

void ResumeSaver::Ask(Transfer& transfer, lt::resume_data_flags_t flags, uint64_t ticket) {
    // A transfer the engine no longer has gets no answer; neither does one whose ask failed.
    const bool asked =
        transfer.handle.is_valid() && Guarded(__FILE_NAME__, __func__, __LINE__, false, [&] {
            transfer.handle.save_resume_data(flags | lt::torrent_handle::flush_disk_cache);
            return true;
        });
    if (!asked) {
        transfer.saves.GiveUp(ticket);
    }
}

void ResumeSaver::RequestAll(lt::resume_data_flags_t flags) {
    for (const auto& transfer : table_.Active()) {
        Request(*transfer, flags);
    }
}

void ResumeSaver::SaveAll(Deadline deadline) {
    std::vector<std::pair<std::shared_ptr<Transfer>, uint64_t>> tickets;
    for (const auto& transfer : table_.Active()) {
        tickets.emplace_back(transfer, Request(*transfer, {}));
    }
    for (const auto& [transfer, ticket] : tickets) {
        transfer->saves.WaitFor(ticket, deadline);
    }
}

std::shared_ptr<Transfer> ResumeSaver::OnSaved(const lt::save_resume_data_alert& alert) {
    auto transfer = table_.ByHandle(alert.handle);
    if (!transfer) {
        return nullptr;
    }
    if (!transfer->resumeFile.empty()) {
        // Answered whatever happens here, so that no release waits for it in vain.
        GuardedVoid(__FILE_NAME__, __func__, __LINE__, [&] {
            SyncFiles(*transfer->info, transfer->savePath);
            const std::vector<char> bytes = lt::write_resume_data_buf(alert.params);
            platform::WriteFileAtomically(transfer->resumeFile,
                                          std::string_view(bytes.data(), bytes.size()));
        });
    }
    transfer->saves.Answer();
    return transfer;
}

std::shared_ptr<Transfer> ResumeSaver::OnSaveFailed(
    const lt::save_resume_data_failed_alert& alert) {
    auto transfer = table_.ByHandle(alert.handle);
    if (transfer) {
        transfer->saves.Answer();
    }
    return transfer;
}

void ResumeSaver::SetInterval(std::chrono::seconds interval) {
    intervalSeconds = std::max<int64_t>(interval.count(), 1);
}

std::chrono::seconds ResumeSaver::Interval() {
    return std::chrono::seconds(intervalSeconds.load());
}

}  // namespace kit
