#include "kit/detail/ConnectionWatch.h"

#include <optional>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>

#include "kit/detail/EngineFigures.h"

namespace kit {
namespace {

// One connection's watch.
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

bool IsWebSeed(const lt::peer_connection_handle& connection) {
    return connection.type() != lt::connection_type::bittorrent;
}

// Gives each new connection of one transfer its watch, and restarts the web seeds' connections
// when asked.
class TransferWatch final : public lt::torrent_plugin {
  public:
    TransferWatch(std::shared_ptr<TransferTally> tally,
                  std::shared_ptr<const WebSeedRestarts> restarts)
        : tally_(std::move(tally)),
          restarts_(std::move(restarts)),
          restartSeen_(restarts_->Generation()) {}

    std::shared_ptr<lt::peer_plugin> new_connection(
        lt::peer_connection_handle const& connection) override {
        if (IsWebSeed(connection)) {
            webSeeds_.push_back(connection);
        }
        return std::make_shared<ConnectionWatch>(connection, tally_->Open());
    }

    // Once a second, on the engine's network thread, just before the engine connects the web
    // seeds that have no connection: a restarted one is connected again at once. The engine
    // keeps what arrived of a piece and asks the new connection for the rest.
    void tick() override {
        std::erase_if(webSeeds_, [](const lt::peer_connection_handle& connection) {
            return connection.native_handle() == nullptr || connection.is_disconnecting();
        });
        if (restarts_->Generation() == restartSeen_) {
            return;
        }
        restartSeen_ = restarts_->Generation();
        for (lt::peer_connection_handle& connection : webSeeds_) {
            connection.disconnect(boost::asio::error::operation_aborted,
                                  lt::operation_t::bittorrent);
        }
        webSeeds_.clear();
    }

  private:
    std::shared_ptr<TransferTally> tally_;
    std::shared_ptr<const WebSeedRestarts> restarts_;
    uint64_t restartSeen_;
    std::vector<lt::peer_connection_handle> webSeeds_;
};

}  // namespace

void WatchConnections(lt::add_torrent_params& params, std::shared_ptr<TransferTally> tally,
                      std::shared_ptr<const WebSeedRestarts> restarts) {
    params.extensions.push_back([tally = std::move(tally), restarts = std::move(restarts)](
                                    lt::torrent_handle const&, lt::client_data_t) {
        return std::make_shared<TransferWatch>(tally, restarts);
    });
}

}  // namespace kit
