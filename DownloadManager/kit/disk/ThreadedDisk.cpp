#include "kit/disk/ThreadedDisk.h"

#include <algorithm>
#include <cstdlib>

#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/storage_defs.hpp>

#include "kit/disk/DiskCompletions.h"
#include "kit/disk/DiskStorage.h"

namespace kit {
namespace {

// A block read for a peer, freed by the engine through free_disk_buffer once it is sent, or here
// when the engine never takes it.
class ReadBuffer {
  public:
    explicit ReadBuffer(int size) : data_(static_cast<char*>(std::malloc(size_t(size)))) {}
    ~ReadBuffer() { std::free(data_); }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    char* get() const { return data_; }
    char* Release() { return std::exchange(data_, nullptr); }

  private:
    char* data_;
};

using ReadHandler = std::function<void(lt::disk_buffer_holder, const lt::storage_error&)>;

// Hands the block read, or the error, to the engine on its network thread.
void Deliver(DiskCompletions& completions, lt::buffer_allocator_interface& allocator,
             std::shared_ptr<ReadBuffer> buffer, int length, ReadHandler handler,
             const lt::storage_error& error) {
    completions.Add([&allocator, buffer, length, handler = std::move(handler), error] {
        if (error) {
            handler(lt::disk_buffer_holder(), error);
        } else {
            handler(lt::disk_buffer_holder(allocator, buffer->Release(), length), error);
        }
    });
}

int Lane(lt::piece_index_t piece) {
    return static_cast<int>(piece);
}

bool SkipsFiles(const lt::aux::vector<lt::download_priority_t, lt::file_index_t>& priorities) {
    return std::any_of(priorities.begin(), priorities.end(),
                       [](lt::download_priority_t p) { return p == lt::dont_download; });
}

}  // namespace

ThreadedDisk::ThreadedDisk(lt::io_context& context, const lt::settings_interface& settings,
                           lt::counters& counters)
    : engine_(lt::posix_disk_io_constructor(context, settings, counters)),
      completions_(std::make_shared<DiskCompletions>(context)),
      lanes_(settings.get_int(lt::settings_pack::aio_threads)) {}

ThreadedDisk::~ThreadedDisk() {
    lanes_.Stop();
}

lt::storage_holder ThreadedDisk::new_torrent(const lt::storage_params& params,
                                             const std::shared_ptr<void>& torrent) {
    lt::storage_holder inner = engine_->new_torrent(params, torrent);
    const auto index = static_cast<lt::storage_index_t>(inner);
    Storage& storage = storages_[index];
    storage.inner = std::move(inner);
    const lt::file_storage& files = params.mapped_files ? *params.mapped_files : params.files;
    // Parts files of skipped files and v2 block hashes are the engine's back end's own.
    storage.handedOver = files.v2() || SkipsFiles(params.priorities);
    storage.disk = std::make_shared<DiskStorage>(files, params.path);
    return lt::storage_holder(index, *this);
}

void ThreadedDisk::remove_torrent(lt::storage_index_t index) {
    storages_.erase(index);  // the engine's storage goes with it
}

std::shared_ptr<DiskStorage> ThreadedDisk::Ours(lt::storage_index_t index) const {
    const auto found = storages_.find(index);
    if (found == storages_.end() || found->second.handedOver) {
        return nullptr;
    }
    return found->second.disk;
}

void ThreadedDisk::async_read(
    lt::storage_index_t index, const lt::peer_request& request,
    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
    lt::disk_job_flags_t flags) {
    const auto disk = Ours(index);
    if (!disk) {
        engine_->async_read(index, request, std::move(handler), flags);
        return;
    }
    // A block in the page cache (what peers mostly ask for: what came in lately) is read here,
    // which costs less than waking a disk thread and being woken by it; any other waits for the
    // disk on a disk thread.
    auto buffer = std::make_shared<ReadBuffer>(request.length);
    if (disk->ReadCached(request, buffer->get())) {
        Deliver(*completions_, *this, buffer, request.length, std::move(handler), {});
        return;
    }
    lanes_.Post(
        Lane(request.piece), [this, disk, request, buffer, handler = std::move(handler)]() mutable {
            const lt::storage_error error = disk->Read(request, buffer->get());
            Deliver(*completions_, *this, buffer, request.length, std::move(handler), error);
        });
}

// The block goes into the file at once, from the engine's own buffer: no copy, no wait in a
// queue, and the network thread's copy into the page cache is the only one the block costs.
bool ThreadedDisk::async_write(lt::storage_index_t index, const lt::peer_request& request,
                               const char* buffer, std::shared_ptr<lt::disk_observer> observer,
                               std::function<void(const lt::storage_error&)> handler,
                               lt::disk_job_flags_t flags) {
    const auto disk = Ours(index);
    if (!disk) {
        return engine_->async_write(index, request, buffer, std::move(observer), std::move(handler),
                                    flags);
    }
    const lt::storage_error error = disk->Write(request, buffer);
    completions_->Add([handler = std::move(handler), error] { handler(error); });
    return false;  // nothing waits: the peer may read on
}

void ThreadedDisk::async_hash(
    lt::storage_index_t index, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
    lt::disk_job_flags_t flags,
    std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
        handler) {
    const auto disk = Ours(index);
    if (!disk || !v2.empty()) {
        engine_->async_hash(index, piece, v2, flags, std::move(handler));
        return;
    }
    // A check goes through the pieces in order, each lane taking every count()-th: the lane's
    // next piece is asked of the disk while this one is hashed.
    const bool checking = bool(flags & lt::disk_interface::sequential_access);
    lanes_.Post(Lane(piece), [this, disk, piece, checking, handler = std::move(handler)] {
        if (checking) {
            disk->ReadAhead(lt::piece_index_t(static_cast<int>(piece) + lanes_.count()));
        }
        lt::sha1_hash hash;
        const lt::storage_error error = disk->Hash(piece, hash);
        completions_->Add([handler, piece, hash, error] { handler(piece, hash, error); });
    });
}

void ThreadedDisk::async_hash2(
    lt::storage_index_t index, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
    std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
        handler) {
    engine_->async_hash2(index, piece, offset, flags, std::move(handler));
}

void ThreadedDisk::AfterQueued(lt::storage_index_t index, std::function<void()> then) {
    const auto found = storages_.find(index);
    if (found == storages_.end()) {
        then();
        return;
    }
    lanes_.Barrier([this, disk = found->second.disk, then = std::move(then)] {
        disk->CloseFiles();
        completions_->Add(then);
    });
}

// From here on the engine's back end serves the storage: it renames or moves files or keeps
// parts of skipped ones where this back end would not look for them.
void ThreadedDisk::HandOver(lt::storage_index_t index) {
    const auto found = storages_.find(index);
    if (found != storages_.end()) {
        found->second.handedOver = true;
    }
}

void ThreadedDisk::async_move_storage(
    lt::storage_index_t index, std::string path, lt::move_flags_t flags,
    std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler) {
    HandOver(index);
    AfterQueued(index, [this, index, path = std::move(path), flags, handler = std::move(handler)] {
        engine_->async_move_storage(index, path, flags, handler);
        engine_->submit_jobs();
    });
}

void ThreadedDisk::async_release_files(lt::storage_index_t index, std::function<void()> handler) {
    AfterQueued(index, [this, index, handler = std::move(handler)] {
        if (storages_.count(index) == 0) {
            if (handler) {
                handler();
            }
            return;
        }
        engine_->async_release_files(index, handler);
        engine_->submit_jobs();
    });
}

void ThreadedDisk::async_check_files(
    lt::storage_index_t index, const lt::add_torrent_params* resume,
    lt::aux::vector<std::string, lt::file_index_t> links,
    std::function<void(lt::status_t, const lt::storage_error&)> handler) {
    engine_->async_check_files(index, resume, std::move(links), std::move(handler));
}

void ThreadedDisk::async_stop_torrent(lt::storage_index_t index, std::function<void()> handler) {
    AfterQueued(index, [this, index, handler = std::move(handler)] {
        if (storages_.count(index) == 0) {
            if (handler) {
                handler();
            }
            return;
        }
        engine_->async_stop_torrent(index, handler);
        engine_->submit_jobs();
    });
}

void ThreadedDisk::async_rename_file(
    lt::storage_index_t index, lt::file_index_t file, std::string name,
    std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)> handler) {
    HandOver(index);
    AfterQueued(index, [this, index, file, name = std::move(name), handler = std::move(handler)] {
        engine_->async_rename_file(index, file, name, handler);
        engine_->submit_jobs();
    });
}

void ThreadedDisk::async_delete_files(lt::storage_index_t index, lt::remove_flags_t options,
                                      std::function<void(const lt::storage_error&)> handler) {
    AfterQueued(index, [this, index, options, handler = std::move(handler)] {
        engine_->async_delete_files(index, options, handler);
        engine_->submit_jobs();
    });
}

void ThreadedDisk::async_set_file_priority(
    lt::storage_index_t index,
    lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
    std::function<void(const lt::storage_error&,
                       lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
        handler) {
    if (SkipsFiles(priorities)) {
        HandOver(index);
    }
    AfterQueued(index,
                [this, index, priorities = std::move(priorities), handler = std::move(handler)] {
                    engine_->async_set_file_priority(index, priorities, handler);
                    engine_->submit_jobs();
                });
}

void ThreadedDisk::async_clear_piece(lt::storage_index_t index, lt::piece_index_t piece,
                                     std::function<void(lt::piece_index_t)> handler) {
    const auto disk = Ours(index);
    if (!disk) {
        engine_->async_clear_piece(index, piece, std::move(handler));
        return;
    }
    // Nothing of a piece is held back from its file: there is nothing to forget.
    completions_->Add([handler = std::move(handler), piece] { handler(piece); });
}

void ThreadedDisk::update_stats_counters(lt::counters& counters) const {
    engine_->update_stats_counters(counters);
}

std::vector<lt::open_file_state> ThreadedDisk::get_status(lt::storage_index_t index) const {
    return engine_->get_status(index);
}

void ThreadedDisk::abort(bool wait) {
    lanes_.Stop();
    engine_->abort(wait);
}

void ThreadedDisk::submit_jobs() {
    engine_->submit_jobs();
}

void ThreadedDisk::settings_updated() {
    engine_->settings_updated();
}

void ThreadedDisk::free_disk_buffer(char* buffer) {
    std::free(buffer);
}

std::unique_ptr<lt::disk_interface> ThreadedDiskConstructor(lt::io_context& context,
                                                            const lt::settings_interface& settings,
                                                            lt::counters& counters) {
    return std::make_unique<ThreadedDisk>(context, settings, counters);
}

}  // namespace kit
