#include "kit/detail/EngineSettings.h"

#include <libtorrent/address.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/settings_pack.hpp>

namespace kit {
namespace {

int RateSetting(int bytesPerSecond) {
    return bytesPerSecond > 0 ? bytesPerSecond : 0;
}

std::string ListenInterfaces(uint16_t port) {
    const std::string text = std::to_string(port);
    return "0.0.0.0:" + text + ",[::]:" + text;
}

// What makes a limit hold evenly and at once.
void AddLimitTiming(lt::settings_pack& pack, bool limited) {
    // Under a limit the engine hands each connection its share of the rate in grants at most
    // twenty ticks apart: at 5 ms the payload arrives evenly, second by second, rather than in
    // one burst for each large request (a web seed asks for several pieces at a time). Without
    // one there is nothing to even out, and the engine's own half-second tick wakes its network
    // thread a hundred times less often.
    pack.set_int(lt::settings_pack::tick_interval, limited ? 5 : 500);
    // A connection may read all it has asked for at the speed it comes, whatever limit is set
    // after the grant: requests worth one second (not three) let a new limit hold within one.
    pack.set_int(lt::settings_pack::request_queue_time, 1);
}

}  // namespace

lt::settings_pack StartSettings(const StartParams& params, uint16_t port,
                                const SpeedLimits::Values& limits) {
    lt::settings_pack pack = LimitSettings(limits);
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

    // Outgoing connections go over TCP: the engine would otherwise try uTP first, whose
    // per-packet cost caps a fast peer far below TCP. uTP stays on for peers that come to us
    // over it.
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, true);
    // uTP's congestion control reads every datagram the kernel drops as loss and halves its
    // window; with the default receive buffer (208 KiB) a fast sender overruns the queue and the
    // transfer collapses. 1 MiB keeps up with several fast uTP peers; more only lets each TCP
    // socket queue more, which the engine then reads into ever larger per-peer buffers, so those
    // are capped apart.
    pack.set_int(lt::settings_pack::recv_socket_buffer_size, 1 << 20);
    pack.set_int(lt::settings_pack::max_peer_recv_buffer_size, 256 << 10);
    pack.set_int(lt::settings_pack::send_socket_buffer_size, 4 << 20);
    // A socket to a slow peer tells the engine it can take more only once 256 KiB (not 16) are
    // left unsent: with many peers each uploaded to slowly, far fewer wake-ups and writes.
    pack.set_int(lt::settings_pack::send_not_sent_low_watermark, 256 << 10);
    // The disk back end's threads read and hash; four keep up with several fast peers.
    pack.set_int(lt::settings_pack::aio_threads, 4);
    // Blocks waiting for the disk: the back end writes each block as it comes, so this only
    // bounds the engine's own back end when it serves a transfer.
    pack.set_int(lt::settings_pack::max_queued_disk_bytes, 8 << 20);
    // Requests kept outstanding at a fast peer: enough that its disk's latency leaves no gaps.
    pack.set_int(lt::settings_pack::max_out_request_queue, 1500);
    // Pieces hashed at once by a full check: one for each disk thread and more in reserve.
    pack.set_int(lt::settings_pack::checking_mem_usage, 4096);
    return pack;
}

lt::settings_pack ListenSettings(uint16_t port) {
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, ListenInterfaces(port));
    return pack;
}

lt::settings_pack LimitSettings(const SpeedLimits::Values& limits) {
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::upload_rate_limit, RateSetting(limits.upload));
    pack.set_int(lt::settings_pack::download_rate_limit, RateSetting(limits.download));
    AddLimitTiming(pack, limits.upload > 0 || limits.download > 0);
    return pack;
}

lt::settings_pack DhtSettings() {
    lt::settings_pack pack;
    pack.set_bool(lt::settings_pack::enable_dht, true);
    return pack;
}

bool ValidHoleServer(const std::string& address, uint16_t port) {
    lt::error_code error;
    lt::make_address_v4(address, error);
    return port != 0 && !error;
}

}  // namespace kit
