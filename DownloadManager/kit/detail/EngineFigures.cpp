/*
 * Translates libtorrent's peer and torrent status structures into the kit's own figures. The
 * functions keep no state and only read what they are given. KindOf is the single place where a
 * connection is classified; the peer list, the payload tally and the web seed check rely on it
 * agreeing with itself.
 */
#include "kit/detail/EngineFigures.h"

#include <algorithm>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "kit/detail/KitState.h"

namespace kit {
namespace {

// Negative values become 0; a bare cast would turn -1 into the largest uint64_t.
uint64_t Unsigned(int64_t value) {
    return static_cast<uint64_t>(std::max<int64_t>(value, 0));
}

uint32_t Rate(int value) {
    return static_cast<uint32_t>(std::max(value, 0));
}

}  // namespace

SourceKind KindOf(const lt::peer_info& peer) {
    // Web seeds are tested first, so the uTP flag only decides between the remaining connections.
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
        // Keeps the type that PeerFigures starts with.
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

TransferFigures FiguresFrom(const lt::torrent_status& status, uint64_t totalSize) {
    EngineStatus engine;
    // The engine answers a write that failed (a full disk) by only uploading from then on; the
    // kit never asks for that mode, so for the kit the transfer has failed.
    engine.hasError = static_cast<bool>(status.errc) ||
                      static_cast<bool>(status.flags & lt::torrent_flags::upload_mode);
    engine.paused = static_cast<bool>(status.flags & lt::torrent_flags::paused);
    engine.autoManaged = static_cast<bool>(status.flags & lt::torrent_flags::auto_managed);
    engine.state = static_cast<int>(status.state);
    TransferFigures figures;
    figures.state = KitState(engine);
    figures.totalSize = totalSize;
    figures.doneBytes = Unsigned(status.total_done);
    // Parts per million to percent: 455000 gives 45.5, and 1000000 gives 100.
    figures.progress = static_cast<float>(status.progress_ppm) / 10000.0f;
    // Engine::Figures replaces this smoothed rate with the tally's own.
    figures.downloadRate = Rate(status.download_payload_rate);
    figures.uploadRate = Rate(status.upload_payload_rate);
    figures.totalDownloaded = Unsigned(status.total_payload_download);
    figures.totalUploaded = Unsigned(status.total_payload_upload);
    return figures;
}

}  // namespace kit
