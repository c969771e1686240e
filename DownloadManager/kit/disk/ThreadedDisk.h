#pragma once

#include <map>
#include <memory>
#include <vector>

#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/io_context.hpp>

#include "kit/disk/DiskLanes.h"

namespace libtorrent {
struct counters;
struct settings_interface;
}  // namespace libtorrent

namespace kit {

class DiskCompletions;
class DiskStorage;

// The engine's disk back end: blocks are written on the network thread straight from the
// engine's receive buffer, and read and hashed by several threads over pread (the engine's own
// pwrite back end copies every block and does all of it on one thread). The files, the partial
// pieces and the resume data stay what the engine's own back ends make of them: checks, moves,
// renames, deletes and v2 torrents are handed to that back end.
class ThreadedDisk final : public lt::disk_interface, public lt::buffer_allocator_interface {
  public:
    ThreadedDisk(lt::io_context& context, const lt::settings_interface& settings,
                 lt::counters& counters);
    ~ThreadedDisk();

    lt::storage_holder new_torrent(const lt::storage_params& params,
                                   const std::shared_ptr<void>& torrent) override;
    void remove_torrent(lt::storage_index_t index) override;
    void async_read(lt::storage_index_t index, const lt::peer_request& request,
                    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                    lt::disk_job_flags_t flags) override;
    bool async_write(lt::storage_index_t index, const lt::peer_request& request, const char* buffer,
                     std::shared_ptr<lt::disk_observer> observer,
                     std::function<void(const lt::storage_error&)> handler,
                     lt::disk_job_flags_t flags) override;
    void async_hash(
        lt::storage_index_t index, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
        lt::disk_job_flags_t flags,
        std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
            handler) override;
    void async_hash2(
        lt::storage_index_t index, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
        std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
            handler) override;
    void async_move_storage(
        lt::storage_index_t index, std::string path, lt::move_flags_t flags,
        std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler)
        override;
    void async_release_files(lt::storage_index_t index, std::function<void()> handler) override;
    void async_check_files(
        lt::storage_index_t index, const lt::add_torrent_params* resume,
        lt::aux::vector<std::string, lt::file_index_t> links,
        std::function<void(lt::status_t, const lt::storage_error&)> handler) override;
    void async_stop_torrent(lt::storage_index_t index, std::function<void()> handler) override;
    void async_rename_file(
        lt::storage_index_t index, lt::file_index_t file, std::string name,
        std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)> handler)
        override;
    void async_delete_files(lt::storage_index_t index, lt::remove_flags_t options,
                            std::function<void(const lt::storage_error&)> handler) override;
    void async_set_file_priority(
        lt::storage_index_t index,
        lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
        std::function<void(const lt::storage_error&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override;
    void async_clear_piece(lt::storage_index_t index, lt::piece_index_t piece,
                           std::function<void(lt::piece_index_t)> handler) override;
    void update_stats_counters(lt::counters& counters) const override;
    std::vector<lt::open_file_state> get_status(lt::storage_index_t index) const override;
    void abort(bool wait) override;
    void submit_jobs() override;
    void settings_updated() override;

    void free_disk_buffer(char* buffer) override;

  private:
    struct Storage {
        lt::storage_holder inner;
        std::shared_ptr<DiskStorage> disk;
        bool handedOver = false;  // every job goes to the engine's own back end
    };

    // Ours, or nullptr when the engine's back end serves it.
    std::shared_ptr<DiskStorage> Ours(lt::storage_index_t index) const;
    // Runs `then` on the network thread once the storage's queued jobs are done and its files
    // are closed, so that the engine's back end finds them as it left them.
    void AfterQueued(lt::storage_index_t index, std::function<void()> then);
    void HandOver(lt::storage_index_t index);

    std::unique_ptr<lt::disk_interface> engine_;
    std::shared_ptr<DiskCompletions> completions_;
    DiskLanes lanes_;
    std::map<lt::storage_index_t, Storage> storages_;
};

std::unique_ptr<lt::disk_interface> ThreadedDiskConstructor(lt::io_context& context,
                                                            const lt::settings_interface& settings,
                                                            lt::counters& counters);

}  // namespace kit
