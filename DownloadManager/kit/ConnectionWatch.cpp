/*
 * Hooks into libtorrent's plugin interface to count the payload each connection receives.
 * WatchConnections adds a factory to the transfer's parameters; the engine calls it to get a
 * TransferWatch, which gives each new connection a ConnectionWatch with a tally opened for it. All
 * of them share the one TransferTally.
 */
#include "kit/ConnectionWatch.h"

#include <optional>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>

#include "kit/EngineFigures.h"

namespace kit {
namespace {

// One connection's watch.
class ConnectionWatch final : public lt::peer_plugin {
  public:
    ConnectionWatch(lt::peer_connection_handle connection, std::shared_ptr<ConnectionTally> tally)
        : connection_(std::move(connection)), tally_(std::move(tally)) {}
    // A connection that disconnects and is then destroyed closes its tally twice, so Close has to
    // bear a repeated call.
    ~ConnectionWatch() override { tally_->Close(); }

    bool on_piece(lt::peer_request const&, lt::span<char const> data) override {
        // The kind is looked up at the first block and kept, which spares a peer_info query for
        // every later one.
        if (!kind_) {
            lt::peer_info info;
            connection_.get_peer_info(info);
            kind_ = KindOf(info);
        }
        // Counted on arrival, before the piece's hash is known, so data that later fails its check
        // is included.
        tally_->Receive(*kind_, static_cast<uint64_t>(data.size()));
        return false;  // only watching: the engine handles the block
    }

    void on_disconnect(lt::error_code const&) override { tally_->Close(); }

  private:
    lt::peer_connection_handle connection_;
    std::shared_ptr<ConnectionTally> tally_;
    std::optional<SourceKind> kind_;
};

// Gives each new connection of one transfer its watch.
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

}  // namespace

void WatchConnections(lt::add_torrent_params& params, std::shared_ptr<TransferTally> tally) {
    params.extensions.push_back(
        [tally = std::move(tally)](lt::torrent_handle const&, lt::client_data_t) {
            return std::make_shared<TransferWatch>(tally);
        });
}

}  // namespace kit
