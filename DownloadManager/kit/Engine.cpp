#include "kit/Engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "kit/KitState.h"
#include "kit/ListenPortProbe.h"
#include "kit/SourceTally.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/UniqueFd.h"

namespace kit {
namespace {

using namespace std::chrono_literals;

constexpr auto kSampleInterval = 1s;
constexpr auto kResumeSaveWait = 10s;
// A torrent file larger than this is not one.
constexpr size_t kMaxTorrentFileBytes = 64u << 20;

std::atomic<int> pendingUploadLimit{0};
std::atomic<int> pendingDownloadLimit{0};
std::atomic<int64_t> resumeSaveIntervalSeconds{30};

int RateSetting(int bytesPerSecond) {
    return bytesPerSecond > 0 ? bytesPerSecond : 0;
}

std::string ListenInterfaces(uint16_t port) {
    const std::string text = std::to_string(port);
    return "0.0.0.0:" + text + ",[::]:" + text;
}

lt::settings_pack MakeSettings(const StartParams& params, uint16_t port) {
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, ListenInterfaces(port));
    // The kit picks the port itself; the engine must not wander off the range.
    pack.set_int(lt::settings_pack::max_retry_port_bind, 0);
    pack.set_bool(lt::settings_pack::enable_lsd, params.startLSD != 0);
    pack.set_bool(lt::settings_pack::enable_upnp, params.startUPnP != 0);
    pack.set_bool(lt::settings_pack::enable_natpmp, params.startUPnP != 0);
    // The distributed hash table comes on in a step of its own once the session listens.
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status |
                                                    lt::alert_category::storage |
                                                    lt::alert_category::error);
    pack.set_int(lt::settings_pack::upload_rate_limit, RateSetting(pendingUploadLimit));
    pack.set_int(lt::settings_pack::download_rate_limit, RateSetting(pendingDownloadLimit));

    // Outgoing connections go over TCP: the engine would otherwise try uTP first, whose
    // per-packet cost caps a fast peer far below TCP. uTP stays on for peers that come to us
    // over it.
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, true);
    // uTP's congestion control reads every datagram the kernel drops as loss and halves its
    // window; with the default socket buffers a fast sender overruns the receive queue and the
    // transfer collapses. Large buffers keep the queue from overflowing.
    pack.set_int(lt::settings_pack::recv_socket_buffer_size, 4 << 20);
    pack.set_int(lt::settings_pack::send_socket_buffer_size, 4 << 20);
    // Ten disk threads writing one file mostly wait on each other in the kernel (the file's
    // write lock and the mapping's lock): two keep up with a fast peer at half the CPU.
    pack.set_int(lt::settings_pack::aio_threads, 2);
    return pack;
}

// The whole file; empty when it is missing, unreadable or larger than `limit`.
std::string ReadWholeFile(const std::filesystem::path& path, size_t limit) {
    auto bytes = platform::ReadFileHead(path, limit + 1);
    return bytes && bytes->size() <= limit ? std::move(*bytes) : std::string();
}

std::shared_ptr<lt::torrent_info> LoadTorrent(const std::filesystem::path& path) {
    const std::string bytes = ReadWholeFile(path, kMaxTorrentFileBytes);
    if (bytes.empty()) {
        return nullptr;
    }
    lt::error_code error;
    auto info = std::make_shared<lt::torrent_info>(lt::span<char const>(bytes.data(), bytes.size()),
                                                   error, lt::from_span);
    if (error || !info->is_valid() || info->num_files() == 0) {
        return nullptr;
    }
    return info;
}

// The engine's parameters for a transfer: the resume file's when it belongs to this torrent,
// else fresh ones, which make the engine check what is already on disk.
lt::add_torrent_params TransferParams(const TransferRequest& request,
                                      std::shared_ptr<lt::torrent_info> info) {
    lt::add_torrent_params params;
    if (!request.resumeFile.empty()) {
        const std::string bytes = ReadWholeFile(request.resumeFile, kMaxTorrentFileBytes);
        lt::error_code error;
        if (!bytes.empty()) {
            auto resumed =
                lt::read_resume_data(lt::span<char const>(bytes.data(), bytes.size()), error);
            if (!error && resumed.info_hashes == info->info_hashes()) {
                params = std::move(resumed);
            }
        }
    }
    params.ti = std::move(info);
    params.save_path = request.saveFolder.string();
    // Start at once and stay out of the engine's queue.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed |
                      lt::torrent_flags::upload_mode | lt::torrent_flags::stop_when_ready |
                      lt::torrent_flags::seed_mode);
    return params;
}

SourceKind KindOf(const lt::peer_info& peer) {
    if (peer.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) {
        return SourceKind::WebSeed;
    }
    return peer.flags & lt::peer_info::utp_socket ? SourceKind::Utp : SourceKind::Peer;
}

PeerFigures PeerFrom(const lt::peer_info& peer) {
    PeerFigures figures;
    switch (KindOf(peer)) {
        case SourceKind::WebSeed:
            figures.type = PEER_TYPE_HTTP;
            break;
        case SourceKind::Utp:
            figures.type = PEER_TYPE_UDP;
            break;
        case SourceKind::Peer:
            break;
    }
    figures.downloadRate = peer.payload_down_speed;
    figures.uploadRate = peer.payload_up_speed;
    figures.downloaded = static_cast<uint64_t>(peer.total_download);
    figures.uploaded = static_cast<uint64_t>(peer.total_upload);
    figures.address = peer.ip.address().to_string();
    figures.client = peer.client;
    return figures;
}

// Counts what one connection receives, on the engine's network thread as each block arrives.
class ConnectionWatch final : public lt::peer_plugin {
  public:
    ConnectionWatch(lt::peer_connection_handle connection, std::shared_ptr<ConnectionTally> tally)
        : connection_(std::move(connection)), tally_(std::move(tally)) {}
    ~ConnectionWatch() override { tally_->Close(); }

    bool on_piece(lt::peer_request const&, lt::span<char const> data) override {
        if (!kind_) {
            lt::peer_info info;
            connection_.get_peer_info(info);
            kind_ = KindOf(info);
        }
        tally_->Receive(*kind_, static_cast<uint64_t>(data.size()));
        return false;  // only watching: the engine handles the block
    }

    void on_disconnect(lt::error_code const&) override { tally_->Close(); }

  private:
    lt::peer_connection_handle connection_;
    std::shared_ptr<ConnectionTally> tally_;
    std::optional<SourceKind> kind_;
};

class TransferWatch final : public lt::torrent_plugin {
  public:
    explicit TransferWatch(std::shared_ptr<TransferTally> tally) : tally_(std::move(tally)) {}

    std::shared_ptr<lt::peer_plugin> new_connection(
        lt::peer_connection_handle const& connection) override {
        return std::make_shared<ConnectionWatch>(connection, tally_->Open());
    }

  private:
    std::shared_ptr<TransferTally> tally_;
};

// Pushes the transfer's file data to the disk, so that a resume file written after it never
// claims pieces a power cut could still take away.
void SyncFiles(const lt::torrent_info& info, const std::string& savePath) {
    const auto& files = info.files();
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index)) {
            continue;
        }
        const std::string path = files.file_path(index, savePath);
        platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd) {
            ::fdatasync(fd.get());
        }
    }
}

}  // namespace

// One transfer of the kit's table.
struct Transfer {
    TransferId id = 0;
    lt::torrent_handle handle;  // not valid when the engine never took the transfer
    std::shared_ptr<const lt::torrent_info> info;
    std::filesystem::path resumeFile;
    std::string savePath;
    bool failed = false;    // the save folder could not be made
    bool released = false;  // hidden from the callers, waiting for its last save
    bool removed = false;   // out of the engine and the table
    uint64_t releaseTicket = 0;
    std::shared_ptr<TransferTally> tally = std::make_shared<TransferTally>();
    uint64_t savesRequested = 0;
    uint64_t savesAnswered = 0;
};

struct Engine::Impl {
    std::unique_ptr<lt::session> session;
    uint16_t port = 0;

    mutable std::mutex mutex;  // guards the table, the save counts and the hole server
    std::condition_variable saveAnswered;
    std::map<TransferId, std::shared_ptr<Transfer>> transfers;
    TransferId nextId = 1;
    std::string holeServer;

    std::atomic<bool> stopping{false};
    std::thread thread;

    std::shared_ptr<Transfer> Find(TransferId id) const {
        std::lock_guard lock(mutex);
        const auto found = transfers.find(id);
        if (found == transfers.end() || found->second->released) {
            return nullptr;
        }
        return found->second;
    }

    std::vector<std::shared_ptr<Transfer>> Active() const {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<Transfer>> active;
        for (const auto& [id, transfer] : transfers) {
            if (!transfer->failed) {
                active.push_back(transfer);
            }
        }
        return active;
    }

    std::shared_ptr<Transfer> ByHandle(const lt::torrent_handle& handle) const {
        std::lock_guard lock(mutex);
        for (const auto& [id, transfer] : transfers) {
            if (transfer->handle == handle) {
                return transfer;
            }
        }
        return nullptr;
    }

    // Asks the engine for a resume save; returns the number to wait for.
    uint64_t RequestSave(Transfer& transfer, lt::resume_data_flags_t flags) {
        uint64_t ticket = 0;
        {
            std::lock_guard lock(mutex);
            ticket = ++transfer.savesRequested;
        }
        AskForSave(transfer, flags, ticket);
        return ticket;
    }

    // The save of number `ticket`, taken under the lock by the caller.
    void AskForSave(Transfer& transfer, lt::resume_data_flags_t flags, uint64_t ticket) {
        try {
            transfer.handle.save_resume_data(flags | lt::torrent_handle::flush_disk_cache);
        } catch (...) {
            // The engine no longer has it: nothing will answer.
            std::lock_guard lock(mutex);
            transfer.savesAnswered = std::max(transfer.savesAnswered, ticket);
            saveAnswered.notify_all();
        }
    }

    bool WaitForSave(Transfer& transfer, uint64_t ticket) {
        std::unique_lock lock(mutex);
        return saveAnswered.wait_for(lock, kResumeSaveWait,
                                     [&] { return transfer.savesAnswered >= ticket; });
    }

    void Answered(const lt::torrent_handle& handle) {
        auto transfer = ByHandle(handle);
        if (!transfer) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            ++transfer->savesAnswered;
            saveAnswered.notify_all();
        }
        FinishRelease(transfer);
    }

    // Takes a released transfer out of the engine and the table once its last save is answered;
    // a save that outlasts the release's wait finishes the release here.
    void FinishRelease(const std::shared_ptr<Transfer>& transfer) {
        {
            std::lock_guard lock(mutex);
            if (!transfer->released || transfer->removed ||
                transfer->savesAnswered < transfer->releaseTicket) {
                return;
            }
            transfer->removed = true;
            transfers.erase(transfer->id);
        }
        if (transfer->handle.is_valid()) {
            session->remove_torrent(transfer->handle);
        }
    }

    void WriteResume(const lt::save_resume_data_alert& alert) {
        auto transfer = ByHandle(alert.handle);
        if (transfer && !transfer->resumeFile.empty()) {
            SyncFiles(*transfer->info, transfer->savePath);
            const std::vector<char> bytes = lt::write_resume_data_buf(alert.params);
            platform::WriteFileAtomically(transfer->resumeFile,
                                          std::string_view(bytes.data(), bytes.size()));
        }
        Answered(alert.handle);
    }

    void HandleAlerts() {
        std::vector<lt::alert*> alerts;
        session->pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
            if (auto* saved = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
                WriteResume(*saved);
            } else if (auto* failed = lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
                Answered(failed->handle);
            } else if (auto* finished = lt::alert_cast<lt::torrent_finished_alert>(alert)) {
                // Record the completion at once, so a later start skips the check.
                if (auto transfer = ByHandle(finished->handle)) {
                    RequestSave(*transfer, {});
                }
            }
        }
    }

    static void Sample(Transfer& transfer) { AddToCounters(transfer.tally->Read()); }

    void SampleAll() {
        for (const auto& transfer : Active()) {
            Sample(*transfer);
        }
    }

    void SaveAll(lt::resume_data_flags_t flags) {
        for (const auto& transfer : Active()) {
            RequestSave(*transfer, flags);
        }
    }

    void Run() {
        auto nextSample = std::chrono::steady_clock::now() + kSampleInterval;
        auto nextSave = std::chrono::steady_clock::now() +
                        std::chrono::seconds(resumeSaveIntervalSeconds.load());
        while (!stopping) {
            try {
                session->wait_for_alert(std::chrono::milliseconds(200));
                HandleAlerts();
                const auto now = std::chrono::steady_clock::now();
                if (now >= nextSample) {
                    SampleAll();
                    nextSample = now + kSampleInterval;
                }
                if (now >= nextSave) {
                    SaveAll(lt::torrent_handle::only_if_modified);
                    nextSave = now + std::chrono::seconds(resumeSaveIntervalSeconds.load());
                }
            } catch (...) {
                // The thread must outlive any one bad notice.
            }
        }
    }
};

namespace {

std::mutex engineMutex;  // guards the creation and the end of the engine
std::unique_ptr<Engine> runningEngine;
std::atomic<Engine*> runningPointer{nullptr};

void ShutdownAtExit() {
    if (Engine* engine = runningPointer.load()) {
        engine->Shutdown();
    }
}

}  // namespace

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Engine::~Engine() {
    Shutdown();
}

bool Engine::Start(const StartParams& params) {
    std::lock_guard lock(engineMutex);
    if (runningEngine) {
        return true;
    }
    auto impl = std::make_unique<Impl>();
    std::set<uint16_t> refused;
    while (const auto port = FirstFreeListenPort(params.startPort, params.endPort, refused)) {
        if (!impl->session) {
            lt::session_params sessionParams(MakeSettings(params, *port));
            impl->session = std::make_unique<lt::session>(std::move(sessionParams));
        } else {
            lt::settings_pack pack;
            pack.set_str(lt::settings_pack::listen_interfaces, ListenInterfaces(*port));
            impl->session->apply_settings(std::move(pack));
        }
        // Someone may take the port between the probe and the engine's bind.
        if (impl->session->is_listening() && impl->session->listen_port() == *port) {
            impl->port = *port;
            break;
        }
        refused.insert(*port);
    }
    if (impl->port == 0) {
        return false;
    }
    Impl* raw = impl.get();
    runningEngine.reset(new Engine(std::move(impl)));
    raw->thread = std::thread([raw] { raw->Run(); });
    runningPointer = runningEngine.get();
    static const bool registered = std::atexit(ShutdownAtExit) == 0;
    (void)registered;
    return true;
}

Engine* Engine::Running() {
    return runningPointer.load();
}

void Engine::ApplyToRunning(int setting, int value) {
    if (Engine* engine = Running()) {
        lt::settings_pack pack;
        pack.set_int(setting, value);
        engine->impl_->session->apply_settings(std::move(pack));
    }
}

void Engine::SetUploadLimit(int bytesPerSecond) {
    pendingUploadLimit = bytesPerSecond;  // for a session started later
    ApplyToRunning(lt::settings_pack::upload_rate_limit, RateSetting(bytesPerSecond));
}

void Engine::SetDownloadLimit(int bytesPerSecond) {
    pendingDownloadLimit = bytesPerSecond;
    ApplyToRunning(lt::settings_pack::download_rate_limit, RateSetting(bytesPerSecond));
}

void Engine::StartDht() {
    lt::settings_pack pack;
    pack.set_bool(lt::settings_pack::enable_dht, true);
    impl_->session->apply_settings(std::move(pack));
}

bool Engine::SetHoleServer(const std::string& address, uint16_t port) {
    in_addr parsed{};
    if (port == 0 || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return false;
    }
    char canonical[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &parsed, canonical, sizeof canonical);
    std::lock_guard lock(impl_->mutex);
    impl_->holeServer = std::string(canonical) + ":" + std::to_string(port);
    return true;
}

std::optional<TransferId> Engine::Add(const TransferRequest& request) {
    auto info = LoadTorrent(request.torrentFile);
    if (!info) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [id, transfer] : impl_->transfers) {
            // A transfer that could not start does not stand in the way of a new attempt.
            if (!transfer->released && !transfer->failed &&
                transfer->info->info_hashes() == info->info_hashes()) {
                return id;
            }
        }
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
        params.extensions.push_back(
            [tally = transfer->tally](lt::torrent_handle const&, lt::client_data_t) {
                return std::make_shared<TransferWatch>(tally);
            });
        lt::error_code error;
        transfer->handle = impl_->session->add_torrent(std::move(params), error);
        if (error) {
            return std::nullopt;
        }
    }
    std::lock_guard lock(impl_->mutex);
    transfer->id = impl_->nextId++;
    impl_->transfers[transfer->id] = transfer;
    return transfer->id;
}

std::optional<TransferFigures> Engine::Figures(TransferId id) const {
    const auto transfer = impl_->Find(id);
    if (!transfer) {
        return std::nullopt;
    }
    TransferFigures figures;
    figures.totalSize = static_cast<uint64_t>(transfer->info->total_size());
    if (transfer->failed) {
        return figures;
    }
    const lt::torrent_status status = transfer->handle.status({});
    EngineStatus engine;
    engine.hasError = static_cast<bool>(status.errc);
    engine.paused = static_cast<bool>(status.flags & lt::torrent_flags::paused);
    engine.autoManaged = static_cast<bool>(status.flags & lt::torrent_flags::auto_managed);
    engine.state = static_cast<int>(status.state);
    figures.state = KitState(engine);
    figures.doneBytes = static_cast<uint64_t>(std::max<int64_t>(status.total_done, 0));
    figures.progress = static_cast<float>(status.progress_ppm) / 10000.0f;
    figures.downloadRate = static_cast<uint32_t>(std::max(status.download_payload_rate, 0));
    figures.uploadRate = static_cast<uint32_t>(std::max(status.upload_payload_rate, 0));
    figures.totalDownloaded =
        static_cast<uint64_t>(std::max<int64_t>(status.total_payload_download, 0));
    figures.totalUploaded =
        static_cast<uint64_t>(std::max<int64_t>(status.total_payload_upload, 0));
    return figures;
}

std::optional<std::vector<PeerFigures>> Engine::Peers(TransferId id) const {
    const auto transfer = impl_->Find(id);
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
    const auto transfer = impl_->Find(id);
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
    const auto transfer = impl_->Find(id);
    if (!transfer) {
        return false;
    }
    {
        std::lock_guard lock(impl_->mutex);
        if (transfer->released) {
            return false;  // another thread got there first
        }
        transfer->released = true;
        // Numbered with the release, so that an earlier save answering meanwhile cannot end it.
        if (!transfer->failed) {
            transfer->releaseTicket = ++transfer->savesRequested;
        }
    }
    if (!transfer->failed) {
        // Count what arrived since the last reading before the connections go.
        impl_->Sample(*transfer);
        impl_->AskForSave(*transfer, {}, transfer->releaseTicket);
        impl_->WaitForSave(*transfer, transfer->releaseTicket);
    }
    impl_->FinishRelease(transfer);
    return true;
}

void Engine::Shutdown() {
    if (!impl_ || !impl_->session || impl_->stopping) {
        return;
    }
    std::vector<std::pair<std::shared_ptr<Transfer>, uint64_t>> tickets;
    for (const auto& transfer : impl_->Active()) {
        tickets.emplace_back(transfer, impl_->RequestSave(*transfer, {}));
    }
    for (auto& [transfer, ticket] : tickets) {
        impl_->WaitForSave(*transfer, ticket);
    }
    impl_->stopping = true;
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    runningPointer = nullptr;
    impl_->session.reset();
}

Engine::Introspection Engine::Inspect() const {
    Introspection result;
    const lt::settings_pack settings = impl_->session->get_settings();
    result.listenPort = impl_->session->listen_port();
    result.uploadRateLimit = settings.get_int(lt::settings_pack::upload_rate_limit);
    result.downloadRateLimit = settings.get_int(lt::settings_pack::download_rate_limit);
    result.dhtEnabled = settings.get_bool(lt::settings_pack::enable_dht);
    std::lock_guard lock(impl_->mutex);
    result.holeServer = impl_->holeServer;
    return result;
}

void Engine::SetResumeSaveInterval(std::chrono::seconds interval) {
    resumeSaveIntervalSeconds = std::max<int64_t>(interval.count(), 1);
}

bool Engine::DropFromEngine(TransferId id) {
    const auto transfer = impl_->Find(id);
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
