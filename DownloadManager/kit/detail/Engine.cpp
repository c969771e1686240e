#include "kit/detail/Engine.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "kit/SourceCounters.h"
#include "kit/detail/CompletionNotice.h"
#include "kit/detail/ConnectionWatch.h"
#include "kit/detail/EngineFigures.h"
#include "kit/detail/EngineSettings.h"
#include "kit/detail/KitThread.h"
#include "kit/detail/LimitedPeerClasses.h"
#include "kit/detail/ListenPortRange.h"
#include "kit/detail/ResumeSaver.h"
#include "kit/detail/TransferParams.h"
#include "kit/detail/TransferTable.h"
#include "kit/disk/ThreadedDisk.h"
#include "platform/OwnFile.h"

namespace kit {
namespace {

using namespace std::chrono_literals;

constexpr auto kSampleInterval = 1s;
// How long a release waits for its resume save.
constexpr auto kReleaseSaveWait = 10s;

// Whether a download limit of `next` is tighter than `previous` (0 or less: unlimited).
bool Lowered(int previous, int next) {
    return next > 0 && (previous <= 0 || next < previous);
}

SourceBytes Sample(Transfer& transfer) {
    const SourceBytes bytes = transfer.tally->Read();
    AddToCounters(bytes);
    return bytes;
}

WebSeedRetry::Look LookAtWebSeeds(const Transfer& transfer, uint64_t received) {
    WebSeedRetry::Look look;
    look.received = received;
    const lt::torrent_status status = transfer.handle.status({});
    look.downloading = status.state == lt::torrent_status::downloading && !status.errc &&
                       !(status.flags & lt::torrent_flags::paused) && !transfer.lost;
    if (!look.downloading) {
        return look;
    }
    std::vector<lt::peer_info> peers;
    transfer.handle.get_peer_info(peers);
    for (const lt::peer_info& peer : peers) {
        if (KindOf(peer) == SourceKind::WebSeed) {
            look.connected = true;
            look.holding = look.holding || peer.download_queue_length > 0;
        }
    }
    return look;
}

// Takes the transfer's own web seeds away and, for a renewal, puts them back as new.
void ApplyToWebSeeds(const Transfer& transfer, WebSeedRetry::Step step) {
    for (const lt::web_seed_entry& seed : transfer.info->web_seeds()) {
        const bool url = seed.type == lt::web_seed_entry::url_seed;
        url ? transfer.handle.remove_url_seed(seed.url)
            : transfer.handle.remove_http_seed(seed.url);
        if (step == WebSeedRetry::Step::Renew) {
            url ? transfer.handle.add_url_seed(seed.url) : transfer.handle.add_http_seed(seed.url);
        }
    }
}

void KeepWebSeeds(Transfer& transfer, uint64_t received) {
    if (transfer.failed || transfer.info->web_seeds().empty()) {
        return;
    }
    const auto step =
        transfer.webSeeds.Next(LookAtWebSeeds(transfer, received), WebSeedRetry::Clock::now());
    if (step != WebSeedRetry::Step::None) {
        ApplyToWebSeeds(transfer, step);
    }
}

// Whether every file of the transfer is at its place in the save folder, a file of the player's
// own with its full size: a folder removed during the download leaves the engine's open files
// complete but nowhere, and a file another user put there is not the player's.
bool FilesInPlace(const Transfer& transfer) {
    const lt::file_storage& files = transfer.info->files();
    for (const lt::file_index_t index : files.file_range()) {
        if (!files.pad_file_at(index) &&
            platform::CheckOwnFile(transfer.savePath, files.file_path(index),
                                   files.file_size(index))) {
            return false;
        }
    }
    return true;
}

// The wall-clock time of a moment on the engine's own clock.
std::chrono::system_clock::time_point SystemTime(lt::time_point when) {
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(lt::clock_type::now() -
                                                                           when);
}

}  // namespace

struct Engine::Impl {
    std::unique_ptr<lt::session> session;
    uint16_t port = 0;
    TransferTable table;
    ResumeSaver saver{table};
    std::mutex addMutex;  // the look for the same torrent and the add are one step
    std::unique_ptr<KitThread> thread;
    std::shared_ptr<WebSeedRestarts> webSeedRestarts = std::make_shared<WebSeedRestarts>();
    int downloadLimit = 0;  // as last applied; ApplyLimits calls come one at a time
    mutable std::atomic<uint64_t> statusReads{0};  // round trips to the engine for figures

    ~Impl() {
        if (session) {
            session->set_alert_notify({});
        }
        thread.reset();
        session.reset();
    }

    void StartThread() {
        thread = std::make_unique<KitThread>(
            "HandleAlerts", [this] { HandleAlerts(); },
            std::vector<KitThread::Task>{
                {"SampleCounters", [] { return kSampleInterval; }, [this] { SampleAll(); }},
                {"SaveResumeFiles", [] { return ResumeSaver::Interval(); },
                 [this] { saver.RequestAll(lt::torrent_handle::only_if_modified); }},
            });
        // Called inside the engine's own calls: it only wakes the thread. The engine tells only
        // of a queue that was empty, so the thread looks once more after this: what came before
        // would otherwise keep the queue from ever being empty again.
        session->set_alert_notify([woken = thread.get()] { woken->Wake(); });
        thread->Wake();
    }

    void HandleAlerts() {
        std::vector<lt::alert*> alerts;
        session->pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
            if (auto* saved = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
                FinishRelease(saver.OnSaved(*saved));
            } else if (auto* failed = lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
                FinishRelease(saver.OnSaveFailed(*failed));
            } else if (auto* finished = lt::alert_cast<lt::torrent_finished_alert>(alert)) {
                // Record the completion at once, so a later start skips the check.
                if (auto transfer = table.ByHandle(finished->handle)) {
                    saver.Request(*transfer, {});
                    NotifyCompletion(HandleOf(transfer->id), SystemTime(finished->timestamp()));
                }
            }
        }
    }

    void SampleAll() {
        for (const auto& transfer : table.Active()) {
            KeepWebSeeds(*transfer, Sample(*transfer).webSeed);
        }
    }

    // Takes a released transfer out of the engine and the table once its last save is answered;
    // a save that outlasts the release's wait finishes the release here.
    void FinishRelease(const std::shared_ptr<Transfer>& transfer) {
        if (!transfer || !transfer->saves.TakeForRemoval()) {
            return;
        }
        table.Erase(transfer->id);
        if (transfer->handle.is_valid()) {
            session->remove_torrent(transfer->handle);
        }
    }
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::Create(const StartParams& params,
                                       const SpeedLimits::Values& limits) {
    auto impl = std::make_unique<Impl>();
    impl->downloadLimit = limits.download;
    std::set<uint16_t> refused;
    while (const auto port = FirstFreeListenPort(params.startPort, params.endPort, refused)) {
        if (!impl->session) {
            lt::session_params sessionParams(StartSettings(params, *port, limits));
            sessionParams.disk_io_constructor = ThreadedDiskConstructor;
            impl->session = std::make_unique<lt::session>(std::move(sessionParams));
            LimitEveryPeer(*impl->session);
        } else {
            impl->session->apply_settings(ListenSettings(*port));
        }
        // Someone may take the port between the probe and the engine's bind.
        if (impl->session->is_listening() && impl->session->listen_port() == *port) {
            impl->port = *port;
            break;
        }
        refused.insert(*port);
    }
    if (impl->port == 0) {
        return nullptr;
    }
    impl->StartThread();
    return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

void Engine::StartDht() {
    impl_->session->apply_settings(DhtSettings());
}

void Engine::ApplyLimits(const SpeedLimits::Values& limits) {
    impl_->session->apply_settings(LimitSettings(limits));
    const int previous = std::exchange(impl_->downloadLimit, limits.download);
    if (Lowered(previous, limits.download)) {
        impl_->webSeedRestarts->Request();
    }
}

std::optional<TransferId> Engine::Add(const TransferRequest& request) {
    auto info = LoadTorrent(request.torrentFile);
    if (!info) {
        return std::nullopt;
    }
    std::lock_guard lock(impl_->addMutex);
    if (const auto existing = impl_->table.FindTorrent(info->info_hashes())) {
        return existing->id;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->info = info;
    transfer->resumeFile = request.resumeFile;
    transfer->savePath = request.saveFolder.string();
    std::error_code folderError;
    std::filesystem::create_directories(request.saveFolder, folderError);
    if (request.saveFolder.empty() ||
        !std::filesystem::is_directory(request.saveFolder, folderError)) {
        transfer->failed = true;
    } else {
        lt::add_torrent_params params = TransferParams(request, info);
        WatchConnections(params, transfer->tally, impl_->webSeedRestarts);
        lt::error_code error;
        transfer->handle = impl_->session->add_torrent(std::move(params), error);
        if (error) {
            return std::nullopt;
        }
    }
    return impl_->table.Insert(transfer);
}

std::optional<TransferFigures> Engine::Figures(TransferId id) const {
    const auto transfer = impl_->table.Find(id);
    if (!transfer) {
        return std::nullopt;
    }
    const auto totalSize = static_cast<uint64_t>(transfer->info->total_size());
    if (transfer->failed) {
        TransferFigures figures;
        figures.totalSize = totalSize;
        return figures;
    }
    ++impl_->statusReads;
    TransferFigures figures = FiguresFrom(transfer->handle.status({}), totalSize);
    // The engine's rate is an average of several seconds; this one is what came in the last.
    figures.downloadRate = transfer->tally->Rate();
    const bool complete =
        figures.state == DLBT_STATE_FINISHED || figures.state == DLBT_STATE_SEEDING;
    if (complete && !transfer->lost && !FilesInPlace(*transfer)) {
        transfer->lost = true;
        transfer->handle.pause();
    }
    if (transfer->lost) {
        figures.state = DLBT_STATE_ERROR;
    }
    return figures;
}

std::optional<std::vector<PeerFigures>> Engine::Peers(TransferId id) const {
    const auto transfer = impl_->table.Find(id);
    if (!transfer) {
        return std::nullopt;
    }
    std::vector<PeerFigures> figures;
    if (transfer->failed) {
        return figures;
    }
    std::vector<lt::peer_info> peers;
    transfer->handle.get_peer_info(peers);
    figures.reserve(peers.size());
    std::transform(peers.begin(), peers.end(), std::back_inserter(figures), PeerFrom);
    return figures;
}

std::optional<std::string> Engine::FilePath(TransferId id, int index, bool relative) const {
    const auto transfer = impl_->table.Find(id);
    if (!transfer || index < 0 || index >= transfer->info->num_files()) {
        return std::nullopt;
    }
    const auto& files = transfer->info->files();
    if (!relative) {
        return files.file_path(lt::file_index_t(index), transfer->savePath);
    }
    std::string path = files.file_path(lt::file_index_t(index));
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool Engine::Release(TransferId id) {
    const auto transfer = impl_->table.Find(id);
    if (!transfer) {
        return false;
    }
    const auto ticket = transfer->saves.Release(!transfer->failed);
    if (!ticket) {
        return false;  // another thread got there first
    }
    if (*ticket != 0) {
        // Count what arrived since the last reading before the connections go.
        Sample(*transfer);
        impl_->saver.Ask(*transfer, {}, *ticket);
        transfer->saves.WaitFor(*ticket, std::chrono::steady_clock::now() + kReleaseSaveWait);
    }
    impl_->FinishRelease(transfer);
    return true;
}

bool Engine::Pause(TransferId id) {
    const auto transfer = impl_->table.Find(id);
    if (!transfer || transfer->failed) {
        return false;
    }
    transfer->handle.pause();
    // What came so far is on record should the program end while paused.
    impl_->saver.Request(*transfer, {});
    return true;
}

bool Engine::Resume(TransferId id) {
    const auto transfer = impl_->table.Find(id);
    if (!transfer || transfer->failed) {
        return false;
    }
    // The engine would wait a minute before it dials a peer it was connected to before the
    // pause: with the list emptied, the trackers' answers to the resume bring them back at once.
    transfer->handle.clear_peers();
    transfer->handle.resume();
    return true;
}

void Engine::SaveAll(Deadline deadline) {
    impl_->saver.SaveAll(deadline);
}

Engine::Introspection Engine::Inspect() const {
    Introspection result;
    const lt::settings_pack settings = impl_->session->get_settings();
    result.listenPort = impl_->session->listen_port();
    result.uploadRateLimit = settings.get_int(lt::settings_pack::upload_rate_limit);
    result.downloadRateLimit = settings.get_int(lt::settings_pack::download_rate_limit);
    result.dhtEnabled = settings.get_bool(lt::settings_pack::enable_dht);
    result.statusReads = impl_->statusReads.load();
    return result;
}

bool Engine::DropFromEngine(TransferId id) {
    const auto transfer = impl_->table.Find(id);
    if (!transfer || transfer->failed) {
        return false;
    }
    const lt::torrent_handle handle = transfer->handle;
    impl_->session->remove_torrent(handle);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handle.is_valid() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return !handle.is_valid();
}

}  // namespace kit
