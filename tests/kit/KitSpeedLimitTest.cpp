// The download limit against real sources on this machine: nginx as a web seed, a seeding peer on
// loopback and one on a private address. Each sends about 3 MiB/s; the limit must hold for every
// one of them, take hold within a second, and bring the payload in evenly, second by second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "KitHarness.h"
#include "NginxServer.h"
#include "OpenTracker.h"
#include "Seeder.h"
#include "TestTorrent.h"
#include "kit/SourceCounters.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSourceRate = 3 << 20;  // bytes per second each source sends at most
constexpr int kLimit = 256 * 1024;    // the player's 256 KB/s
constexpr double kTolerance = 0.25;
constexpr auto kMeasured = 6s;
constexpr int kSeedWaitMs = 30000;

uint64_t Received() {
    const auto& counters = kit::Counters();
    return counters.p2p_bytes.load() + counters.p2sp_bytes.load() + counters.utp_bytes.load();
}

// One reading of the counters by the kit (they move once a second): when it came, what it added
// and the speed the downloader showed then.
struct Reading {
    Clock::time_point at;
    uint64_t bytes;
    uint32_t shown;
};

// The kit's readings until `until`, each seen within a few milliseconds of its coming. A second
// in which nothing arrived shows as a gap between readings.
std::vector<Reading> Readings(DLBT_HANDLE downloader, Clock::time_point until) {
    std::vector<Reading> readings;
    uint64_t last = Received();
    while (Clock::now() < until) {
        const uint64_t now = Received();
        if (now != last) {
            readings.push_back(
                {Clock::now(), now - last, DLBT_Downloader_GetDownloadSpeed(downloader)});
            last = now;
        }
        std::this_thread::sleep_for(2ms);
    }
    return readings;
}

std::string Describe(const std::vector<Reading>& readings, Clock::time_point since) {
    std::ostringstream text;
    for (const Reading& reading : readings) {
        text << std::chrono::duration_cast<std::chrono::milliseconds>(reading.at - since).count()
             << " ms: " << reading.bytes << " (shown " << reading.shown << "/s)\n";
    }
    return text.str();
}

enum class Source { WebSeed, LoopbackPeer, PrivatePeer };
enum class When { BeforeTheStart, MidDownload };

struct LimitCase {
    const char* name;
    Source source;
    When when;
};

void PrintTo(const LimitCase& limitCase, std::ostream* out) {
    *out << limitCase.name;
}

class KitSpeedLimit : public KitHarness, public ::testing::WithParamInterface<LimitCase> {
  protected:
    void TearDown() override { DLBT_SetDownloadSpeedLimit(0); }

    // The payload served by the case's source; fails the test when the source does not start.
    void StartSource(Source source) {
        fixtures::TorrentRecipe recipe;
        recipe.size = 64u << 20;
        recipe.trackers = {tracker_.announceUrl()};
        if (source == Source::WebSeed) {
            fixtures::NginxServer::Options rate;
            rate.extraServerConfig = "limit_rate " + std::to_string(kSourceRate) + ";";
            nginx_ = std::make_unique<fixtures::NginxServer>(site_.path(), rate);
            ASSERT_TRUE(nginx_->running()) << nginx_->errorLog();
            recipe.webSeeds = {nginx_->url("/payload.bin")};
        }
        torrent_ = fixtures::MakeTestTorrent(scratch() / "source", recipe);
        ASSERT_TRUE(tracker_.Start({torrent_.infoHash}));
        if (source == Source::WebSeed) {
            std::filesystem::copy_file(torrent_.payload, site_ / "payload.bin");
            return;
        }
        fixtures::Seeder::Options peer;
        peer.uploadLimit = kSourceRate;
        if (source == Source::PrivatePeer) {
            // An address of a private network, as a player behind a provider's NAT sees peers.
            peer.bind = "10.77.0.2";
            ASSERT_EQ(std::system("ip addr add 10.77.0.2/32 dev lo"), 0);
        }
        seeder_ = std::make_unique<fixtures::Seeder>(torrent_.torrent,
                                                     torrent_.payload.parent_path(), peer);
        ASSERT_TRUE(seeder_->WaitUntilSeeding(kSeedWaitMs));
    }

    fixtures::OpenTracker tracker_;
    fixtures::ScratchFolder site_;
    std::unique_ptr<fixtures::NginxServer> nginx_;
    std::unique_ptr<fixtures::Seeder> seeder_;
    fixtures::TestTorrent torrent_;
};

TEST_P(KitSpeedLimit, HoldsWithinASecondAndBringsThePayloadEvenly) {
    const LimitCase& limitCase = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSource(limitCase.source));
    if (limitCase.when == When::BeforeTheStart) {
        DLBT_SetDownloadSpeedLimit(kLimit);
    }
    DLBT_HANDLE downloader = Download(torrent_.torrent, scratch() / "save");
    ASSERT_NE(downloader, nullptr);
    if (limitCase.when == When::MidDownload) {
        // At full speed for some seconds, so the source has much in flight when the limit comes.
        // A peer's first seconds are left out: the engine's slow start asks it for more than a
        // second's worth then, and what was asked for comes at the old speed.
        ASSERT_TRUE(WaitFor([] { return Received() >= (32u << 20); }, 30s));
        DLBT_SetDownloadSpeedLimit(kLimit);
    } else {
        ASSERT_TRUE(WaitFor([] { return Received() > 0; }, 30s));
    }
    const Clock::time_point limited = Clock::now();
    const auto readings = Readings(downloader, limited + 1s + kMeasured);
    const std::string described = Describe(readings, limited);
    std::optional<Clock::time_point> previous;
    int measured = 0;
    for (const Reading& reading : readings) {
        if (previous && *previous >= limited + 1s) {
            const double seconds = std::chrono::duration<double>(reading.at - *previous).count();
            EXPECT_LT(seconds, 1.5) << "a second without payload\n" << described;
            const double rate = static_cast<double>(reading.bytes) / seconds;
            // Never above: no burst and no grant from before the limit. Below only in the
            // second in which a peer's requests from before run out and the engine's grants
            // under the limit begin.
            EXPECT_LE(rate, kLimit * (1 + kTolerance)) << described;
            if (*previous >= limited + 2s) {
                EXPECT_GE(rate, kLimit * (1 - kTolerance)) << described;
            } else {
                EXPECT_GE(rate, kLimit * 0.5) << described;
            }
            // The speed shown is what arrived in that second.
            EXPECT_NEAR(reading.shown, rate, kLimit * 0.05) << described;
            ++measured;
        }
        previous = reading.at;
    }
    EXPECT_GE(measured, 4) << described;
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_DOWNLOADING);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, KitSpeedLimit,
    ::testing::Values(
        LimitCase{"WebSeedMidDownload", Source::WebSeed, When::MidDownload},
        LimitCase{"WebSeedFromTheStart", Source::WebSeed, When::BeforeTheStart},
        LimitCase{"LoopbackPeerMidDownload", Source::LoopbackPeer, When::MidDownload},
        LimitCase{"PrivateAddressPeerMidDownload", Source::PrivatePeer, When::MidDownload},
        LimitCase{"PrivateAddressPeerFromTheStart", Source::PrivatePeer, When::BeforeTheStart}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
