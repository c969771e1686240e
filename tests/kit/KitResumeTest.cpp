// Resume files across the end of a process: killed with SIGKILL midway, or ending normally
// without releasing. The next process with the same files re-fetches at most what arrived since
// the last save, and the file comes out right.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "ChildProcess.h"
#include "KitHarness.h"
#include "OpenTracker.h"
#include "Seeder.h"
#include "TestTorrent.h"

namespace {

constexpr uint64_t kPiece = 256u << 10;
constexpr int kRate = 2 << 20;  // the seeder's bytes per second

struct ChildStatus {
    int state = -1;
    uint64_t done = 0;
    int64_t first = -1;
};

class KitResume : public ::testing::Test {
  protected:
    void SetUp() override {
        recipe_.size = 16u << 20;
        recipe_.pieceSize = static_cast<int>(kPiece);
        recipe_.trackers = {tracker_.announceUrl()};
        torrent_ = fixtures::MakeTestTorrent(scratch_ / "source", recipe_);
        ASSERT_TRUE(tracker_.Start({torrent_.infoHash}));
        fixtures::Seeder::Options options;
        options.uploadLimit = kRate;
        seeder_ = std::make_unique<fixtures::Seeder>(torrent_.torrent,
                                                     torrent_.payload.parent_path(), options);
        ASSERT_TRUE(seeder_->WaitUntilSeeding(30000));
    }

    std::unique_ptr<fixtures::ChildProcess> StartChild(int interval, uint64_t exitAt = 0) {
        std::vector<std::string> arguments = {KIT_RESUME_CHILD, torrent_.torrent.string(),
                                              save_.string(),   resume_.string(),
                                              status_.string(), std::to_string(interval)};
        if (exitAt > 0) {
            arguments.push_back(std::to_string(exitAt));
        }
        return std::make_unique<fixtures::ChildProcess>(arguments, 120);
    }

    ChildStatus Status() const {
        ChildStatus status;
        const std::string text = fixtures::ReadFile(status_);
        std::sscanf(text.c_str(), "state=%d done=%lu first=%ld", &status.state, &status.done,
                    &status.first);
        return status;
    }

    // The second process: the file completes right, and what the first one had before its last
    // save was credited at once.
    void ExpectResumedAndComplete(uint64_t doneBefore, uint64_t allowedRefetch) {
        auto child = StartChild(30);
        ASSERT_TRUE(WaitFor([&] { return !child->running(); }, std::chrono::seconds(60)));
        const ChildStatus status = Status();
        EXPECT_EQ(status.state, DLBT_STATE_SEEDING);
        ASSERT_GE(status.first, 0);
        EXPECT_GE(static_cast<uint64_t>(status.first) + allowedRefetch, doneBefore)
            << "credited at restart " << status.first << " of " << doneBefore;
        EXPECT_TRUE(fixtures::ReadFile(save_ / "payload.bin") ==
                    fixtures::ReadFile(torrent_.payload))
            << "the resumed file differs";
    }

    fixtures::ScratchFolder scratch_;
    fixtures::OpenTracker tracker_;
    fixtures::TorrentRecipe recipe_;
    fixtures::TestTorrent torrent_;
    std::unique_ptr<fixtures::Seeder> seeder_;
    std::filesystem::path save_ = scratch_ / "save";
    std::filesystem::path resume_ = scratch_ / "payload.twbt";
    std::filesystem::path status_ = scratch_ / "status";
};

TEST_F(KitResume, KilledMidwayThenResumedFetchesAtMostTheLastInterval) {
    constexpr int kInterval = 1;
    auto child = StartChild(kInterval);
    // Past the half and after at least one save.
    ASSERT_TRUE(WaitFor(
        [&] { return Status().done >= recipe_.size / 2 && std::filesystem::exists(resume_); },
        std::chrono::seconds(60)));
    const uint64_t doneAtKill = Status().done;
    child->Stop(SIGKILL);
    ASSERT_LT(doneAtKill, recipe_.size) << "finished before the kill; slow the seeder down";
    // One interval of the seeder's rate, the time a save takes, and the pieces in flight.
    const uint64_t allowed = static_cast<uint64_t>(kInterval + 1) * kRate + 2 * kPiece;
    ExpectResumedAndComplete(doneAtKill, allowed);
}

TEST_F(KitResume, NormalExitSavesTheResumeFile) {
    // Periodic saves are far away: only the save at exit can write the file.
    auto child = StartChild(600, recipe_.size / 2);
    ASSERT_TRUE(WaitFor([&] { return !child->running(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(std::filesystem::exists(resume_));
    const uint64_t doneAtExit = Status().done;
    ExpectResumedAndComplete(doneAtExit, 2 * kPiece);
}

}  // namespace
