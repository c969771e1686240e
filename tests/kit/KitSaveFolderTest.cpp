// What the kit takes for a finished file: only one in its place in the save folder, the player's
// own, at its full size. A save folder removed during the download, a link planted where a
// package file goes, and a copy another user put there all fail the file for all to see; nothing
// is written through the link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "FaultHttpServer.h"
#include "KitHarness.h"
#include "NginxServer.h"
#include "OtherUser.h"
#include "TestTorrent.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::vector<int32_t>& values, int32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

class KitSaveFolder : public KitHarness {
  protected:
    void SetUp() override {
        KitHarness::SetUp();
        ReportLog::Listen();
    }

    fixtures::TestTorrent MakeTorrent(const std::string& webSeed, uint64_t size = 4u << 20) {
        fixtures::TorrentRecipe recipe;
        recipe.size = size;
        recipe.webSeeds = {webSeed};
        return fixtures::MakeTestTorrent(scratch() / "source", recipe);
    }

    // Polls until the file is done one way or the other; the last state.
    int Finish(DLBT_HANDLE downloader) {
        return PollUntil(
            downloader,
            [](int state) { return state == DLBT_STATE_SEEDING || state == DLBT_STATE_ERROR; },
            std::chrono::seconds(60));
    }

    // Failed visibly and for good: the error state, its report and never the completion's.
    void ExpectFailedForGood(DLBT_HANDLE downloader) {
        ASSERT_NE(downloader, nullptr);
        EXPECT_EQ(Finish(downloader), DLBT_STATE_ERROR);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_ERROR);
        EXPECT_TRUE(Has(ReportLog::Results(), 1));
        EXPECT_FALSE(Has(ReportLog::Results(), 0));
    }
};

// The save folder goes while the file downloads: the engine's open file completes, nowhere.
TEST_F(KitSaveFolder, SaveFolderRemovedDuringTheDownloadFailsTheFile) {
    fixtures::ScratchFolder site;
    fixtures::NginxServer::Options slow;
    slow.extraServerConfig = "limit_rate 2m;";
    fixtures::NginxServer nginx(site.path(), slow);
    ASSERT_TRUE(nginx.running()) << nginx.errorLog();
    const auto torrent = MakeTorrent(nginx.url("/payload.bin"), 8u << 20);
    fs::copy_file(torrent.payload, site / "payload.bin");
    const fs::path save = scratch() / "save";
    DLBT_HANDLE downloader = Download(torrent.torrent, save);
    ASSERT_NE(downloader, nullptr);
    ASSERT_TRUE(WaitFor([&] { return DLBT_Downloader_GetProgress(downloader) >= 10.0f; },
                        std::chrono::seconds(30)));
    ASSERT_LT(DLBT_Downloader_GetProgress(downloader), 100.0f) << "slow the web seed down";

    fs::remove_all(save);

    ExpectFailedForGood(downloader);
    EXPECT_FALSE(fs::exists(save / "payload.bin"));
}

// A save folder shared with another user, sticky and world-writable as /tmp is, where that user
// planted something at the package file's name before the download.
class KitSharedSaveFolder : public KitSaveFolder {
  protected:
    void SetUp() override {
        if (!other_.error().empty()) {
            GTEST_SKIP() << "no second user: " << other_.error();
        }
        KitSaveFolder::SetUp();
        // The other user may pass through the scratch folder to the shared one and the payload.
        ::chmod(scratch().path().c_str(), 0711);
        fs::create_directory(shared_);
        ::chmod(shared_.c_str(), 01777);
        torrent_ = MakeTorrent(webSeed_.url("/payload.bin"));
        ::chmod(torrent_.payload.c_str(), 0644);
        webSeed_.AddResource("/payload.bin", fixtures::ReadFile(torrent_.payload));
    }

    fixtures::OtherUser other_;
    fixtures::FaultHttpServer webSeed_{"", 120};
    fs::path shared_ = scratch() / "shared";
    fixtures::TestTorrent torrent_;
};

TEST_F(KitSharedSaveFolder, LinkPlantedAtTheFilesNameIsNeverWrittenThrough) {
    const fs::path victim = scratch() / "victim";
    const std::string victimBytes(6u << 20, 'v');
    fixtures::WriteFile(victim, victimBytes);
    ::chmod(victim.c_str(), 0600);
    ASSERT_EQ(other_.Run({"ln", "-s", victim.string(), (shared_ / "payload.bin").string()}), 0);

    ExpectFailedForGood(Download(torrent_.torrent, shared_));

    EXPECT_TRUE(fixtures::ReadFile(victim) == victimBytes) << "written through the link";
    EXPECT_TRUE(fs::is_symlink(shared_ / "payload.bin"));
}

TEST_F(KitSharedSaveFolder, CompleteCopyOfAnotherUserIsNeverTakenForFinished) {
    const fs::path planted = shared_ / "payload.bin";
    ASSERT_EQ(other_.Run({"cp", torrent_.payload.string(), planted.string()}), 0);
    ASSERT_EQ(other_.Run({"chmod", "0777", planted.string()}), 0);

    ExpectFailedForGood(Download(torrent_.torrent, shared_));

    struct stat info {};
    ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, other_.uid());
}

}  // namespace
