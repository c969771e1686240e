// Downloads through the kit from real sources on loopback: a libtorrent seeder, aria2c, nginx as
// a web seed, and a peer that sends corrupt data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <thread>

#include "KitHarness.h"
#include "NginxServer.h"
#include "OpenTracker.h"
#include "Seeder.h"
#include "TestTorrent.h"
#include "kit/KitTesting.h"
#include "kit/SourceCounters.h"
#include "platform/KitPaths.h"

namespace {

using fixtures::Seeder;

constexpr int kSeedWaitMs = 30000;

struct Counts {
    uint64_t p2p, p2sp, utp;
};

Counts ReadCounters() {
    const auto& counters = kit::Counters();
    return {counters.p2p_bytes.load(), counters.p2sp_bytes.load(), counters.utp_bytes.load()};
}

// The counters are sampled once a second: give the last reading time to land.
Counts SettledCounters(uint64_t atLeast) {
    WaitFor(
        [&] {
            const Counts c = ReadCounters();
            return c.p2p + c.p2sp + c.utp >= atLeast;
        },
        std::chrono::seconds(5));
    return ReadCounters();
}

// How much of the payload a counter must show.
enum class Share { None, Part, Whole };

void ExpectShare(const char* counter, uint64_t bytes, Share share, uint64_t size) {
    switch (share) {
        case Share::None:
            EXPECT_EQ(bytes, 0u) << counter;
            break;
        case Share::Part:
            EXPECT_GT(bytes, 0u) << counter;
            break;
        case Share::Whole:
            EXPECT_GE(bytes, size) << counter;
            break;
    }
}

class KitDownload : public KitHarness {
  protected:
    // A torrent announced to a tracker of this test, optionally with a web seed.
    fixtures::TestTorrent MakeTorrent(uint64_t size, const std::string& webSeed = {}) {
        fixtures::TorrentRecipe recipe;
        recipe.size = size;
        recipe.trackers = {tracker_.announceUrl()};
        if (!webSeed.empty()) {
            recipe.webSeeds = {webSeed};
        }
        auto torrent = fixtures::MakeTestTorrent(scratch() / "source", recipe);
        EXPECT_TRUE(tracker_.Start({torrent.infoHash}));
        return torrent;
    }

    void ExpectComplete(DLBT_HANDLE downloader, const fixtures::TestTorrent& torrent,
                        const std::filesystem::path& save) {
        EXPECT_EQ(DLBT_Downloader_GetTotalFileSize(downloader), torrent.size);
        EXPECT_EQ(DLBT_Downloader_GetDownloadedBytes(downloader), torrent.size);
        EXPECT_FLOAT_EQ(DLBT_Downloader_GetProgress(downloader), 100.0f);
        EXPECT_TRUE(fixtures::ReadFile(save / torrent.payload.filename()) ==
                    fixtures::ReadFile(torrent.payload))
            << "the downloaded file differs";
    }

    // Downloads the torrent into a fresh save folder, checks the finished file and hands back
    // the downloader and the settled counters.
    void DownloadCompletely(const fixtures::TestTorrent& torrent, DLBT_HANDLE& downloader,
                            Counts& counts, std::vector<int>* states = nullptr) {
        const auto save = scratch() / "save";
        downloader = Download(torrent.torrent, save);
        ASSERT_NE(downloader, nullptr);
        EXPECT_EQ(DLBT_Downloader_GetTotalFileSize(downloader), torrent.size);
        ASSERT_EQ(PollUntilComplete(downloader, states), DLBT_STATE_SEEDING);
        ExpectComplete(downloader, torrent, save);
        counts = SettledCounters(torrent.size);
    }

    fixtures::OpenTracker tracker_;
};

// Where the payload comes from, and which counters it must land in.
struct SourceCase {
    const char* name;
    std::optional<Seeder::Options> peer;  // a seeding peer
    const char* webSeedLimit;             // nginx as a web seed at this rate ("0": unlimited);
                                          // null for none
    Share p2p, p2sp, utp;
    bool slow;  // slow enough for the polls to see it downloading
};

void PrintTo(const SourceCase& sourceCase, std::ostream* out) {
    *out << sourceCase.name;
}

Seeder::Options Peer(int uploadLimit, std::string transport = "any", std::string connect = {},
                     Seeder::Program program = Seeder::Program::Libtorrent) {
    Seeder::Options options;
    options.uploadLimit = uploadLimit;
    options.transport = std::move(transport);
    options.connect = std::move(connect);
    options.program = program;
    return options;
}

class KitDownloadFrom : public KitDownload, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(KitDownloadFrom, EndsRightAndCountsEachByteByItsKindOfConnection) {
    const SourceCase& source = GetParam();
    fixtures::ScratchFolder site;
    std::unique_ptr<fixtures::NginxServer> nginx;
    if (source.webSeedLimit != nullptr) {
        fixtures::NginxServer::Options rate;
        rate.extraServerConfig = std::string("limit_rate ") + source.webSeedLimit + ";";
        nginx = std::make_unique<fixtures::NginxServer>(site.path(), rate);
        ASSERT_TRUE(nginx->running()) << nginx->errorLog();
    }
    const auto torrent = MakeTorrent(8u << 20, nginx ? nginx->url("/payload.bin") : std::string());
    if (nginx) {
        std::filesystem::copy_file(torrent.payload, site / "payload.bin");
    }
    std::unique_ptr<Seeder> seeder;
    if (source.peer) {
        seeder =
            std::make_unique<Seeder>(torrent.torrent, torrent.payload.parent_path(), *source.peer);
        ASSERT_TRUE(seeder->WaitUntilSeeding(kSeedWaitMs));
    }

    DLBT_HANDLE downloader = nullptr;
    Counts counts{};
    std::vector<int> states;
    ASSERT_NO_FATAL_FAILURE(DownloadCompletely(torrent, downloader, counts, &states));
    for (int state : states) {
        EXPECT_TRUE(state == DLBT_STATE_CHECKING || state == DLBT_STATE_DOWNLOADING ||
                    state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING)
            << state;
    }
    if (source.slow) {
        EXPECT_NE(std::find(states.begin(), states.end(), DLBT_STATE_DOWNLOADING), states.end());
    }
    EXPECT_GE(counts.p2p + counts.p2sp + counts.utp, torrent.size);
    ExpectShare("p2p", counts.p2p, source.p2p, torrent.size);
    ExpectShare("p2sp", counts.p2sp, source.p2sp, torrent.size);
    ExpectShare("utp", counts.utp, source.utp, torrent.size);
}

INSTANTIATE_TEST_SUITE_P(Kit, KitDownloadFrom,
                         ::testing::Values(
                             // About two seconds, so the polls see it downloading.
                             SourceCase{"Seeder", Peer(4 << 20), nullptr, Share::Whole, Share::None,
                                        Share::None, true},
                             SourceCase{"WebSeedAlone", std::nullopt, "0", Share::None,
                                        Share::Whole, Share::None, false},
                             SourceCase{"PeerAndWebSeedTogether", Peer(2 << 20), "2m", Share::Part,
                                        Share::Part, Share::None, false},
                             // A peer that speaks only uTP and dials us.
                             SourceCase{"UtpPeer", Peer(0, "utp", "127.0.0.1:9005"), nullptr,
                                        Share::None, Share::None, Share::Whole, false},
                             SourceCase{"AnotherClient", Peer(0, "any", {}, Seeder::Program::Aria2),
                                        nullptr, Share::Whole, Share::None, Share::None, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A peer serving corrupt pieces (aria2c seeding a damaged copy unverified) is dropped by the
// engine, and the pieces come again from an honest peer: the file still ends up right.
TEST_F(KitDownload, CorruptPeerIsDroppedAndThePiecesFetchedAgain) {
    const auto torrent = MakeTorrent(8u << 20);
    const auto badFolder = scratch() / "bad";
    std::filesystem::create_directories(badFolder);
    std::filesystem::copy_file(torrent.payload, badFolder / "payload.bin");
    fixtures::CorruptPieces(badFolder / "payload.bin", 256 << 10, 16);  // half of the 32

    Seeder::Options bad;
    bad.program = Seeder::Program::Aria2;
    bad.bind = "127.0.0.2";
    Seeder liar(torrent.torrent, badFolder, bad);
    ASSERT_TRUE(liar.WaitUntilSeeding(kSeedWaitMs));
    const auto save = scratch() / "save";
    DLBT_HANDLE downloader = Download(torrent.torrent, save);
    ASSERT_NE(downloader, nullptr);

    // The liar alone: sooner or later it sends a corrupt piece and the engine drops it, with
    // bytes received that never became part of the file.
    const auto peers = [&] {
        PeerList* list = nullptr;
        DLBT_GetDownloaderPeerInfoList(downloader, &list);
        const int count = list != nullptr ? list->count : 0;
        DLBT_FreeDownloaderPeerInfoList(list);
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return ReadCounters().p2p > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitFor([&] { return peers() == 0; }, std::chrono::seconds(30)));
    const uint64_t credited = DLBT_Downloader_GetDownloadedBytes(downloader);
    EXPECT_LT(credited, torrent.size);
    EXPECT_GT(SettledCounters(0).p2p, credited) << "no corrupt data was received";

    // An honest peer finishes the file.
    Seeder::Options good;
    good.bind = "127.0.0.3";
    good.connect = "127.0.0.1:9005";
    Seeder honest(torrent.torrent, torrent.payload.parent_path(), good);
    ASSERT_TRUE(honest.WaitUntilSeeding(kSeedWaitMs));
    ASSERT_EQ(PollUntilComplete(downloader), DLBT_STATE_SEEDING);
    ExpectComplete(downloader, torrent, save);
}

// A pause stops the transfer where it stands and saves its resume file; the transfer goes on from
// there when resumed. A paused transfer released and taken again starts at once.
TEST_F(KitDownload, PauseStopsTheTransferAndResumeGoesOnFromThere) {
    const auto torrent = MakeTorrent(16u << 20);
    Seeder seeder(torrent.torrent, torrent.payload.parent_path(), Peer(2 << 20));
    ASSERT_TRUE(seeder.WaitUntilSeeding(kSeedWaitMs));
    const auto save = scratch() / "save";
    const auto resume = scratch() / "payload.twbt";
    DLBT_HANDLE downloader = Download(torrent.torrent, save, resume);
    ASSERT_NE(downloader, nullptr);
    ASSERT_TRUE(WaitFor([&] { return DLBT_Downloader_GetDownloadedBytes(downloader) > 0; },
                        std::chrono::seconds(30)));

    ASSERT_EQ(DLBT_Downloader_Pause(downloader), 0);
    EXPECT_EQ(PollUntil(
                  downloader, [](int state) { return state == DLBT_STATE_PAUSED; },
                  std::chrono::seconds(5)),
              DLBT_STATE_PAUSED);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(resume); }, std::chrono::seconds(5)));
    // Nothing arrives once the last reading after the pause is in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Counts paused = ReadCounters();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Counts later = ReadCounters();
    EXPECT_EQ(later.p2p, paused.p2p);
    EXPECT_EQ(DLBT_Downloader_GetDownloadSpeed(downloader), 0u);
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_PAUSED);
    const uint64_t doneWhilePaused = DLBT_Downloader_GetDownloadedBytes(downloader);
    ASSERT_LT(doneWhilePaused, torrent.size) << "finished before the pause; slow the seeder down";

    ASSERT_EQ(DLBT_Downloader_Resume(downloader), 0);
    // The peer it had is dialled again at once, not after the engine's minute between dials.
    EXPECT_TRUE(WaitFor([&] { return ReadCounters().p2p > later.p2p; }, std::chrono::seconds(10)));
    ASSERT_EQ(PollUntilComplete(downloader), DLBT_STATE_SEEDING);
    ExpectComplete(downloader, torrent, save);
    // What was there before the pause was not fetched again.
    EXPECT_LE(SettledCounters(torrent.size).p2p, torrent.size + (2u << 20));

    // The pause is not kept in the resume file.
    ASSERT_EQ(DLBT_Downloader_Pause(downloader), 0);
    ASSERT_EQ(DLBT_Downloader_Release(downloader, 0), 0);
    DLBT_HANDLE again = Download(torrent.torrent, save, resume);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PollUntilComplete(again), DLBT_STATE_SEEDING);
}

TEST_F(KitDownload, SaveFolderThatCannotBeMadeIsAnError) {
    const auto torrent = MakeTorrent(1u << 20);
    const auto blocker = scratch() / "file";
    fixtures::WriteFile(blocker, "not a folder");
    DLBT_HANDLE downloader = Download(torrent.torrent, blocker / "save");
    ASSERT_NE(downloader, nullptr);
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_ERROR);
    EXPECT_EQ(DLBT_Downloader_GetTotalFileSize(downloader), torrent.size);
    EXPECT_EQ(DLBT_Downloader_Release(downloader, 0), 0);
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_ERROR);
}

TEST_F(KitDownload, PeerLogListsConnectedPeersAMinuteApart) {
    int64_t now = 1'700'000'000;
    kit::testing::SetPeerLogClock([&now] { return now; });
    const auto torrent = MakeTorrent(8u << 20);
    Seeder::Options options;
    options.uploadLimit = 1 << 20;
    options.clientName = "tw%sseed%d/1.0";
    Seeder seeder(torrent.torrent, torrent.payload.parent_path(), options);
    ASSERT_TRUE(seeder.WaitUntilSeeding(kSeedWaitMs));
    DLBT_HANDLE downloader = Download(torrent.torrent, scratch() / "save");
    ASSERT_NE(downloader, nullptr);

    // Polls go on while the seeder is connected; the clock stands still.
    ASSERT_TRUE(WaitFor(
        [&] {
            DLBT_Downloader_GetState(downloader);
            PeerList* list = nullptr;
            DLBT_GetDownloaderPeerInfoList(downloader, &list);
            const bool named = list != nullptr && list->count > 0 &&
                               std::string(list->entries[0].client) == options.clientName;
            DLBT_FreeDownloaderPeerInfoList(list);
            return named;
        },
        std::chrono::seconds(30)));
    const std::string separator =
        "\n===========================华丽的分割线==================================\n";
    EXPECT_EQ(fixtures::ReadFile(platform::PeerLogPath()), separator);
    now += 60;
    DLBT_Downloader_GetState(downloader);
    EXPECT_EQ(fixtures::ReadFile(platform::PeerLogPath()), separator);
    now += 1;
    DLBT_Downloader_GetState(downloader);
    const std::string log = fixtures::ReadFile(platform::PeerLogPath());
    const std::regex pass(
        "ip: 127\\.0\\.0\\.1, client: tw%sseed%d/1\\.0, type: 标准协议, downloadBytes: \\d+, "
        "downloadSpeed: \\d+/s, uploadBytes: \\d+, uploadSpeed: \\d+/s\n\n");
    ASSERT_EQ(log.rfind(separator, 0), 0u) << log;
    EXPECT_TRUE(std::regex_match(log.substr(separator.size()), pass)) << log;
}

}  // namespace
