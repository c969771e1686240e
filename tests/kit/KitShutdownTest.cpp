// Stopping the kit while other threads use it: DLBT_Shutdown saves every resume file and stops
// the engine under running polls, is safe twice and from two threads at once, and a start after
// it runs a new engine in which the old handles name nothing, while the once-only reports, the
// baselines and the counters carry over to it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KitHarness.h"
#include "OpenTracker.h"
#include "Seeder.h"
#include "TestTorrent.h"
#include "kit/KitTesting.h"
#include "kit/SourceCounters.h"

namespace {

using namespace std::chrono_literals;

// Polls every downloader the way the window and the information dialog do, until told to stop.
class Poller {
  public:
    explicit Poller(std::vector<DLBT_HANDLE> downloaders)
        : downloaders_(std::move(downloaders)), thread_([this] { Run(); }) {}
    ~Poller() {
        stop_ = true;
        thread_.join();
    }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    int64_t polls() const { return polls_; }
    // Polls in which every downloader answered as an unknown one.
    int64_t unknownPolls() const { return unknownPolls_; }

  private:
    void Run() {
        while (!stop_) {
            bool allUnknown = true;
            for (DLBT_HANDLE downloader : downloaders_) {
                DownloaderInfo info;
                const bool known = DLBT_GetDownloaderInfo(downloader, &info) == 0;
                const int state = DLBT_Downloader_GetState(downloader);
                DLBT_Downloader_GetProgress(downloader);
                PeerList* peers = nullptr;
                DLBT_GetDownloaderPeerInfoList(downloader, &peers);
                DLBT_FreeDownloaderPeerInfoList(peers);
                allUnknown = allUnknown && !known && state == DLBT_STATE_ERROR;
            }
            ++polls_;
            unknownPolls_ += allUnknown ? 1 : 0;
            std::this_thread::sleep_for(1ms);
        }
    }

    const std::vector<DLBT_HANDLE> downloaders_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> polls_{0};
    std::atomic<int64_t> unknownPolls_{0};
    std::thread thread_;
};

class KitShutdown : public KitHarness {
  protected:
    void SetUp() override {
        // Only the stop may write the resume files during a test.
        kit::testing::SetResumeSaveInterval(std::chrono::seconds(600));
        KitHarness::SetUp();
    }

    fixtures::TestTorrent MakeTorrent(const std::string& name, uint64_t size) {
        fixtures::TorrentRecipe recipe;
        recipe.name = name;
        recipe.size = size;
        recipe.trackers = {tracker_.announceUrl()};
        auto torrent = fixtures::MakeTestTorrent(scratch() / ("source-" + name), recipe);
        EXPECT_TRUE(tracker_.Start({torrent.infoHash}));
        return torrent;
    }

    fixtures::OpenTracker tracker_;
};

TEST_F(KitShutdown, PollsGoOnSafelyThroughReleaseShutdownAndANewStart) {
    // One downloader fed slowly by a peer, so the engine is busy when it stops; one complete
    // from the start.
    const auto live = MakeTorrent("live.bin", 8u << 20);
    fixtures::Seeder::Options slow;
    slow.uploadLimit = 1 << 20;
    fixtures::Seeder seeder(live.torrent, live.payload.parent_path(), slow);
    ASSERT_TRUE(seeder.WaitUntilSeeding(30000));
    const auto liveResume = TempHome() / "live.twbt";
    DLBT_HANDLE downloading = Download(live.torrent, scratch() / "live", liveResume);
    ASSERT_NE(downloading, nullptr);
    const auto done = MakeTorrent("done.bin", 1u << 20);
    DLBT_HANDLE complete = Download(done.torrent, done.payload.parent_path());
    ASSERT_NE(complete, nullptr);

    ReportLog::Listen();
    Poller first({downloading, complete});
    Poller second({complete, downloading});
    ASSERT_TRUE(WaitFor([&] { return DLBT_Downloader_GetDownloadedBytes(downloading) > 0; }, 30s));
    ASSERT_TRUE(WaitFor([] { return ReportLog::Count(0) == 1 && kit::Baselines().taken; }, 30s));
    const kit::ReportBaselines baselines = kit::Baselines();
    const auto received = [] {
        const kit::SourceCounters& counters = kit::Counters();
        return counters.p2p_bytes + counters.p2sp_bytes + counters.utp_bytes;
    };
    ASSERT_TRUE(WaitFor([&] { return received() > 0; }, 30s));
    const uint64_t receivedBefore = received();
    EXPECT_EQ(DLBT_Downloader_Release(complete, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(liveResume));
    DLBT_Shutdown();

    EXPECT_FALSE(kit::testing::Session().running);
    const std::string saved = fixtures::ReadFile(liveResume);
    ASSERT_FALSE(saved.empty()) << "the stop did not save the resume file";
    EXPECT_EQ(saved.front(), 'd');
    EXPECT_NE(saved.find("file-format"), std::string::npos);
    // The polls go on and find nothing.
    const int64_t before = first.unknownPolls() + second.unknownPolls();
    ASSERT_TRUE(
        WaitFor([&] { return first.unknownPolls() + second.unknownPolls() > before + 20; }, 30s));
    EXPECT_NE(DLBT_Downloader_Release(downloading, 0), 0);

    // A new engine, on the first port again: the old one let go of it.
    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
    EXPECT_EQ(kit::testing::Session().listenPort, 9005);
    DLBT_HANDLE again = Download(done.torrent, done.payload.parent_path());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, complete);
    EXPECT_NE(again, downloading);
    EXPECT_EQ(PollUntil(
                  again, [](int state) { return state == DLBT_STATE_SEEDING; }, 30s),
              DLBT_STATE_SEEDING);
    EXPECT_EQ(DLBT_Downloader_GetState(downloading), DLBT_STATE_ERROR)
        << "a handle of the old engine names a transfer of the new one";
    const int64_t polled = first.polls();
    EXPECT_TRUE(WaitFor([&] { return first.polls() > polled; }, 10s));

    EXPECT_EQ(ReportLog::Count(0), 1) << "the new engine's completion is not reported again";
    EXPECT_EQ(kit::Baselines().download, baselines.download);
    EXPECT_EQ(kit::Baselines().upload, baselines.upload);
    EXPECT_GE(received(), receivedBefore) << "the counters went back";
}

TEST_F(KitShutdown, TwiceAndFromTwoThreadsAtOnce) {
    DLBT_SetUploadSpeedLimit(4321);
    {
        std::thread other([] { DLBT_Shutdown(); });
        DLBT_Shutdown();
        other.join();
    }
    DLBT_Shutdown();
    EXPECT_FALSE(kit::testing::Session().running);
    EXPECT_NE(DLBT_AddHoleServer("10.1.2.3", 8080), 0) << "no engine, no server";
    const auto torrent = MakeTorrent("after.bin", 1u << 20);
    EXPECT_EQ(Download(torrent.torrent, torrent.payload.parent_path()), nullptr);

    const StartParams params;
    ASSERT_NE(DLBT_Startup(&params), 0);
    EXPECT_EQ(kit::testing::Session().listenPort, 9005);
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, 4321) << "the limit outlives the engine";
    EXPECT_EQ(DLBT_AddHoleServer("10.1.2.3", 8080), 0);
}

bool ShutDownFromTheReport(int32_t, DLBT_HANDLE) {
    DLBT_Shutdown();
    return true;
}

TEST_F(KitShutdown, FromInsideTheReportFunction) {
    DLBT_SetReportCallback(&ShutDownFromTheReport);
    const auto done = MakeTorrent("done.bin", 1u << 20);
    DLBT_HANDLE complete = Download(done.torrent, done.payload.parent_path());
    ASSERT_NE(complete, nullptr);
    // The poll that sees the completion reports it, and the report stops the kit.
    EXPECT_EQ(PollUntil(
                  complete, [](int state) { return state == DLBT_STATE_SEEDING; }, 30s),
              DLBT_STATE_SEEDING);
    DLBT_SetReportCallback(nullptr);
    EXPECT_FALSE(kit::testing::Session().running);
    EXPECT_EQ(DLBT_Downloader_GetState(complete), DLBT_STATE_ERROR);
}

}  // namespace
