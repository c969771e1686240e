// The kit's parts that need no engine: state mapping, source tallies, save tickets, the kit's
// thread, peer-log lines and passes, the fault guard's log and dump, when web seeds are asked
// again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "kit/SourceCounters.h"
#include "kit/detail/FaultGuard.h"
#include "kit/detail/KitState.h"
#include "kit/detail/KitThread.h"
#include "kit/detail/PeerLog.h"
#include "kit/detail/SaveTickets.h"
#include "kit/detail/SourceTally.h"
#include "kit/detail/WebSeedRetry.h"
#include "platform/KitPaths.h"

namespace {

using kit::EngineState;

// The flags outrank the engine state: an error wins even over a pause or a seeding state, and a
// pause counts as queued when the engine manages the transfer itself. The state number decides
// only when neither error nor pause is set.
TEST(KitStateMapping, FromEngineStatus) {
    struct Case {
        kit::EngineStatus status;
        int expected;
    };
    // The status carries the state as a plain int, which also lets the last case pass a bare 0 and
    // expect it to fall back to queued.
    const auto state = [](EngineState s) { return static_cast<int>(s); };
    const Case cases[] = {
        {{true, true, false, state(EngineState::Downloading)}, DLBT_STATE_ERROR},
        {{true, false, false, state(EngineState::Seeding)}, DLBT_STATE_ERROR},
        {{false, true, false, state(EngineState::Downloading)}, DLBT_STATE_PAUSED},
        {{false, true, true, state(EngineState::Downloading)}, DLBT_STATE_QUEUED},
        {{false, false, false, state(EngineState::CheckingFiles)}, DLBT_STATE_CHECKING},
        {{false, false, false, state(EngineState::CheckingResumeData)}, DLBT_STATE_CHECKING},
        {{false, false, false, state(EngineState::DownloadingMetadata)}, DLBT_STATE_METADATA},
        {{false, false, false, state(EngineState::Downloading)}, DLBT_STATE_DOWNLOADING},
        {{false, false, false, state(EngineState::Finished)}, DLBT_STATE_FINISHED},
        {{false, false, false, state(EngineState::Seeding)}, DLBT_STATE_SEEDING},
        {{false, false, false, state(EngineState::Allocating)}, DLBT_STATE_ALLOCATING},
        {{false, false, false, 0}, DLBT_STATE_QUEUED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::KitState(c.status), c.expected)
            << "error " << c.status.hasError << " paused " << c.status.paused << " auto "
            << c.status.autoManaged << " state " << c.status.state;
    }
}

TEST(SourceTally, EachReadGivesWhatArrivedSinceByKind) {
    kit::TransferTally tally;
    auto peer = tally.Open();
    auto web = tally.Open();
    peer->Receive(kit::SourceKind::Peer, 100);
    web->Receive(kit::SourceKind::WebSeed, 40);
    // Read gives the bytes since the previous Read, not a running total, so the second read below
    // yields 5 for the peer rather than 105.
    kit::SourceBytes first = tally.Read();
    EXPECT_EQ(first.peer, 100u);
    EXPECT_EQ(first.webSeed, 40u);
    EXPECT_EQ(first.utp, 0u);

    peer->Receive(kit::SourceKind::Peer, 5);
    const kit::SourceBytes second = tally.Read();
    EXPECT_EQ(second.peer, 5u);
    EXPECT_EQ(second.webSeed, 0u);

    // What a connection received just before it closed still counts, once.
    auto utp = tally.Open();
    utp->Receive(kit::SourceKind::Utp, 7);
    utp->Close();
    // The connection closed before this read, so the tally must hold its 7 bytes until they are
    // collected; the read after it finds nothing left.
    EXPECT_EQ(tally.Read().utp, 7u);
    EXPECT_EQ(tally.Read().total(), 0u);
}

// The engine's network thread receives and closes while the kit's thread reads.
TEST(SourceTally, ReadingWhileConnectionsReceiveAndCloseCountsEveryByteOnce) {
    kit::TransferTally tally;
    constexpr int kConnections = 8;
    constexpr int kBlocks = 2000;
    std::atomic<bool> received{false};
    // A plain integer is enough: the reader thread alone adds to it until it is joined, and the
    // main thread touches it only afterwards.
    uint64_t total = 0;
    std::thread reader([&] {
        while (!received) {
            total += tally.Read().total();
        }
    });
    std::vector<std::thread> network;
    for (int c = 0; c < kConnections; ++c) {
        // The index is captured by value because the loop changes it while the threads are already
        // running.
        network.emplace_back([&tally, c] {
            auto connection = tally.Open();
            // Even connections count as peers and odd ones as uTP; the sums use total(), so the
            // mix must not change the result.
            const auto kind = c % 2 == 0 ? kit::SourceKind::Peer : kit::SourceKind::Utp;
            for (int i = 0; i < kBlocks; ++i) {
                connection->Receive(kind, 16);
            }
            connection->Close();
        });
    }
    for (auto& thread : network) {
        thread.join();
    }
    // Set only after the network threads are joined, so the reader keeps reading during the whole
    // period of receiving and closing.
    received = true;
    reader.join();
    // Collects what arrived after the reader's last pass. Without it the sum could fall short of 8
    // * 2000 * 16 = 256000 bytes.
    total += tally.Read().total();
    EXPECT_EQ(total, uint64_t{kConnections} * kBlocks * 16);
    EXPECT_EQ(tally.Read().total(), 0u);
}

TEST(SourceTally, AddsToProcessCounters) {
    auto& counters = kit::Counters();
    // The counters belong to the process and other tests may have raised them, so the difference
    // is checked rather than the value. Of {1, 2, 3} the second number is the web-seed share.
    const uint64_t before = counters.p2sp_bytes;
    kit::AddToCounters({1, 2, 3});
    EXPECT_EQ(counters.p2sp_bytes - before, 2u);
}

using namespace std::chrono_literals;

TEST(SaveTickets, ReleaseEndsOnlyOnceTheSaveAskedWithItIsAnswered) {
    kit::SaveTickets saves;
    const uint64_t earlier = saves.Ask();
    // Releasing with true asks for one more save and returns its ticket, which is higher than
    // those handed out before. A second release returns no ticket.
    const auto last = saves.Release(true);
    ASSERT_TRUE(last.has_value());
    EXPECT_GT(*last, earlier);
    EXPECT_TRUE(saves.released());
    EXPECT_FALSE(saves.Release(true).has_value()) << "released twice";
    saves.Answer();  // the earlier save
    EXPECT_FALSE(saves.TakeForRemoval()) << "ended before its last save";
    // One answer has come for two tickets, so the wait for the later one must run out its 10 ms
    // and report false.
    EXPECT_FALSE(saves.WaitFor(*last, std::chrono::steady_clock::now() + 10ms));
    saves.Answer();
    // The deadline is already reached, so this succeeds only because the answer is in before the
    // wait begins.
    EXPECT_TRUE(saves.WaitFor(*last, std::chrono::steady_clock::now()));
    EXPECT_TRUE(saves.TakeForRemoval());
    EXPECT_FALSE(saves.TakeForRemoval()) << "taken away twice";
}

TEST(SaveTickets, SavesTheEngineNeverTookDoNotHoldUpTheRelease) {
    kit::SaveTickets failed;
    // With no save to wait for, the release returns ticket 0. That is a present value, distinct
    // from the empty optional a repeated release gives, and removal is allowed at once.
    EXPECT_EQ(failed.Release(false), 0u);
    EXPECT_TRUE(failed.TakeForRemoval());

    kit::SaveTickets dropped;
    const auto last = dropped.Release(true);
    // Giving up a ticket settles it as an answer would. It is done from a second thread so that it
    // can happen while WaitFor is already blocked.
    std::thread giver([&] { dropped.GiveUp(*last); });
    EXPECT_TRUE(dropped.WaitFor(*last, std::chrono::steady_clock::now() + 30s));
    giver.join();
    EXPECT_TRUE(dropped.TakeForRemoval());
}

TEST(KitThread, RunsOnWakeAndOnItsIntervalsAndOutlivesAFault) {
    fixtures::ScratchFolder scratch;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    std::atomic<int> wakes{0};
    std::atomic<int> ticks{0};
    // Polls a counter with a generous 30 s ceiling, so a slow machine does not fail the test while
    // a quick one moves on within about a millisecond.
    const auto reached = [](const std::atomic<int>& count, int target) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (count < target && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return count >= target;
    };
    {
        // The enclosing block destroys the thread object before the log is read. Its arguments are
        // the name that appears in the fault line, the work done on a wake, and a list of named
        // intervals, each with a function for its length and one for its work.
        kit::KitThread thread("OnWake",
                              [&] {
                                  // The second run throws, so a third run can happen only if the
                                  // thread survived the exception.
                                  if (++wakes == 2) {
                                      throw std::runtime_error("bad notice");
                                  }
                              },
                              {{"Tick", [] { return 20ms; }, [&] { ++ticks; }}});
        EXPECT_TRUE(reached(wakes, 1)) << "the first run looks for notices at once";
        // Each wake is sent after the previous run has been counted, so the test does not depend
        // on whether two quick wakes share one run.
        thread.Wake();
        EXPECT_TRUE(reached(wakes, 2));
        thread.Wake();
        EXPECT_TRUE(reached(wakes, 3)) << "a fault ended the thread";
        EXPECT_TRUE(reached(ticks, 3));
    }
    // The whole log must match, so exactly one fault line is allowed. The line and stack numbers
    // are left open.
    const std::regex line(
        "EXCEPTION_ACCESS_VIOLATION occured!file=KitThread\\.cpp,fun=OnWake, line=\\d+, "
        "stack=\\d+\n");
    const std::string log = fixtures::ReadFile(platform::FaultLogPath());
    EXPECT_TRUE(std::regex_match(log, line)) << log;
}

class PeerLogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        // The clock reads now_ through this, so a test moves time by adding to now_ and never has
        // to sleep a minute.
        log_.SetClock([this] { return now_; });
    }
    std::string Log() const { return fixtures::ReadFile(platform::PeerLogPath()); }

    // Builds a list in one block, as the entries follow the header directly. No entries gives a
    // null list, which the log has to accept as well.
    static kit::PeerListPtr List(const std::vector<PeerEntry>& entries) {
        if (entries.empty()) {
            return nullptr;
        }
        // Sized from the offset of the entries array plus the entries themselves: for two peers,
        // the header and 2 * sizeof(PeerEntry).
        const size_t bytes = offsetof(PeerList, entries) + entries.size() * sizeof(PeerEntry);
        auto* list = static_cast<PeerList*>(std::calloc(1, bytes));
        list->count = static_cast<int32_t>(entries.size());
        std::memcpy(list->entries, entries.data(), entries.size() * sizeof(PeerEntry));
        return kit::PeerListPtr(list);
    }

    fixtures::ScratchFolder scratch_;
    kit::PeerLog log_;
    int64_t now_ = 1'700'000'000;
};

const char* const kSeparator =
    "\n===========================华丽的分割线==================================\n";

// Makes an entry whose byte counts overflow 32 bits on purpose: 0x100000005 is logged as 5 and
// 0xFFFFFFFF as -1.
PeerEntry Entry(int32_t type, const char* address, const char* client) {
    PeerEntry entry{};
    entry.type = type;
    entry.downloadRate = 1000;
    entry.uploadRate = 20;
    entry.downloaded = 0x1'0000'0005ull;  // only the low 32 bits are logged
    entry.uploaded = 0xFFFF'FFFFull;      // logged as signed: -1
    // Copying at most one byte less than the field leaves the final zero from the initialiser in
    // place, so an overlong text is cut but still terminated.
    std::strncpy(entry.address, address, sizeof entry.address - 1);
    std::strncpy(entry.client, client, sizeof entry.client - 1);
    return entry;
}

TEST_F(PeerLogFile, LineFormatByType) {
    EXPECT_EQ(kit::PeerLog::FormatLine(Entry(PEER_TYPE_STANDARD, "10.0.0.1", "Tw/1.0")),
              "ip: 10.0.0.1, client: Tw/1.0, type: 标准协议, downloadBytes: 5, downloadSpeed: "
              "1000/s, uploadBytes: -1, uploadSpeed: 20/s\n");
    EXPECT_EQ(kit::PeerLog::FormatLine(Entry(PEER_TYPE_HTTP, "10.0.0.2", "")),
              "ip: 10.0.0.2, client: , type: P2SP, downloadBytes: 5, downloadSpeed: 1000/s, "
              "uploadBytes: -1, uploadSpeed: 20/s\n");
    // The client name comes from the remote peer. Its percent signs must appear unchanged, which
    // shows it is treated as text and not as a format.
    EXPECT_EQ(kit::PeerLog::FormatLine(Entry(PEER_TYPE_UDP, "10.0.0.3", "%s%n%d")),
              "ip: 10.0.0.3, client: %s%n%d, type: UDP直连或穿透, downloadBytes: 5, "
              "downloadSpeed: 1000/s, uploadBytes: -1, uploadSpeed: 20/s\n");
}

TEST_F(PeerLogFile, SeparatorOnceThenAPassOnlyAfterMoreThanSixtySeconds) {
    const std::vector<PeerEntry> peers = {Entry(PEER_TYPE_STANDARD, "10.0.0.1", "a%sb")};
    int queries = 0;
    const auto query = [&] {
        ++queries;
        return List(peers);
    };
    // The query is passed as a function so that the peer list is fetched only when a pass is due;
    // the count stays 0 until then.
    log_.OnPoll(query);  // the first poll starts the clock
    EXPECT_EQ(Log(), kSeparator);
    now_ += 60;
    log_.OnPoll(query);
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(Log(), kSeparator);
    // The limit is strict: 60 seconds after the first poll is too early, 61 is enough.
    now_ += 1;
    log_.OnPoll(query);
    EXPECT_EQ(queries, 1);
    // A pass is one line per peer followed by an empty line, and the separator is not written
    // again.
    const std::string expected =
        std::string(kSeparator) + kit::PeerLog::FormatLine(peers[0]) + "\n";
    EXPECT_EQ(Log(), expected);
    // The next pass is measured from this one.
    now_ += 60;
    log_.OnPoll(query);
    EXPECT_EQ(queries, 1);
}

TEST_F(PeerLogFile, NoPeersWritesNothingButStillWaitsAMinute) {
    int queries = 0;
    const auto none = [&] {
        ++queries;
        return kit::PeerListPtr();
    };
    log_.OnPoll(none);
    now_ += 61;
    log_.OnPoll(none);
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(Log(), kSeparator);
    // The empty pass at 61 s restarted the wait. At 91 s only 30 have gone by, and at 122 s it is
    // 61 again, so the second query happens there.
    now_ += 30;
    log_.OnPoll(none);
    EXPECT_EQ(queries, 1);
    now_ += 31;
    log_.OnPoll(none);
    EXPECT_EQ(queries, 2);
}

TEST_F(PeerLogFile, UnwritableFolderCostsOnlyTheLog) {
    // The data folder is a file: nothing can be written, and polling goes on.
    fixtures::WriteFile(scratch_ / "data", "in the way");
    log_.OnPoll([] { return kit::PeerListPtr(); });
    now_ += 61;
    log_.OnPoll([] { return kit::PeerListPtr(); });
    // For a path below a regular file, exists() reports false instead of throwing, so this check
    // works with the folder blocked.
    EXPECT_FALSE(std::filesystem::exists(platform::PeerLogPath()));
}

TEST(FaultGuard, ContainsEngineExceptionsWithALogLineAndADump) {
    fixtures::ScratchFolder scratch;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    // The arguments are the file, function and line to log, then the value to return if the body
    // throws; here 7 comes back in place of a result.
    const int first = kit::Guarded("Layer.cpp", "DLBT_Example", 42, 7,
                                   []() -> int { throw std::runtime_error("engine failed"); });
    EXPECT_EQ(first, 7);
    // Throws an int, so a guard that caught only std::exception would let it through.
    kit::GuardedVoid("Layer.cpp", "DLBT_Other", 43, [] { throw 5; });
    EXPECT_EQ(kit::Guarded("Layer.cpp", "DLBT_Fine", 44, 0, [] { return 3; }), 3);

    // The call that returned 3 leaves no line; the stack number rises from 1 to 2 over the two
    // faults.
    EXPECT_EQ(fixtures::ReadFile(platform::FaultLogPath()),
              "EXCEPTION_ACCESS_VIOLATION occured!file=Layer.cpp,fun=DLBT_Example, line=42, "
              "stack=1\n"
              "EXCEPTION_ACCESS_VIOLATION occured!file=Layer.cpp,fun=DLBT_Other, line=43, "
              "stack=2\n");
    int dumps = 0;
    // The time in the name is laid out like asctime, with a day below 10 padded by a space, and
    // there is a space before the extension.
    const std::regex name(R"(ZUZIVE_1\.0\.1_\w{3} \w{3} [ \d]\d \d\d\.\d\d\.\d\d \d{4} \.dmp)");
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::FaultLogPath().parent_path())) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("ZUZIVE_", 0) == 0) {
            EXPECT_TRUE(std::regex_match(file, name)) << file;
            ++dumps;
        }
    }
    // Names go down to the second only, so two faults within the same second can share one file; a
    // count of two cannot be relied on.
    EXPECT_GE(dumps, 1);
}

// One look a second at a transfer's web seeds; `at` in seconds from the first.
struct WebSeedLook {
    int at;
    kit::WebSeedRetry::Look look;
    kit::WebSeedRetry::Step expected;
};

void ExpectSteps(const std::vector<WebSeedLook>& looks) {
    // One retry object takes all the looks in order, so each expected step depends on the rows
    // before it. Times are computed from a fixed start, and no test here really waits.
    kit::WebSeedRetry retry;
    const auto start = kit::WebSeedRetry::Clock::now();
    for (const WebSeedLook& l : looks) {
        EXPECT_EQ(retry.Next(l.look, start + std::chrono::seconds(l.at)), l.expected)
            << "at " << l.at << " s";
    }
}

constexpr kit::WebSeedRetry::Look kAway{.downloading = true};
constexpr kit::WebSeedRetry::Look kHeld{.downloading = true, .connected = true, .holding = true};
// The received amount belongs to a single look: any later look with 0 means that no payload came
// in the meantime.
constexpr kit::WebSeedRetry::Look kSending{
    .downloading = true, .connected = true, .holding = true, .received = 16384};
using Step = kit::WebSeedRetry::Step;

// A web seed that never comes: put back after 5, 10, 20 and then every 40 seconds.
TEST(WebSeedRetry, AWebSeedAwayIsAskedAgainWithABoundedBackOff) {
    // Each pause runs from the previous Renew and doubles up to 40 s: 5, then 5 + 10 = 15, 15 + 20
    // = 35, 35 + 40 = 75, and from there 115 and 155. The None rows sit one second before a
    // renewal is due.
    ExpectSteps({{0, kAway, Step::None},
                 {4, kAway, Step::None},
                 {5, kAway, Step::Renew},
                 {14, kAway, Step::None},
                 {15, kAway, Step::Renew},
                 {34, kAway, Step::None},
                 {35, kAway, Step::Renew},
                 {74, kAway, Step::None},
                 {75, kAway, Step::Renew},
                 {114, kAway, Step::None},
                 {115, kAway, Step::Renew},
                 {155, kAway, Step::Renew}});
}

// Payload from the web seed starts the back-off over; a connection that only waits is not away.
TEST(WebSeedRetry, PayloadStartsTheBackOffOver) {
    // After the renewals at 5 and 15 the next pause would be 20 s. The payload resets it to 5,
    // counted from the last sending look at 40, so the renewal comes at 45 and the next one 10 s
    // later at 55.
    ExpectSteps({{0, kAway, Step::None},
                 {5, kAway, Step::Renew},
                 {15, kAway, Step::Renew},
                 {16, kSending, Step::None},
                 {40, kSending, Step::None},
                 {44, kAway, Step::None},
                 {45, kAway, Step::Renew},
                 {54, kAway, Step::None},
                 {55, kAway, Step::Renew}});
}

// A connection holding requests without bringing a block for 30 s is dropped and the web seed
// put back after the pause; one without requests (the peers have the rest) is left alone.
TEST(WebSeedRetry, AStalledConnectionIsDroppedAndAnIdleOneKept) {
    constexpr kit::WebSeedRetry::Look kIdle{.downloading = true, .connected = true};
    // The 30 s run from the last payload at 0, hence the drop at 30 and the renewal 5 s later. The
    // second window starts at that renewal, not at the first held look, so it ends at 35 + 30 =
    // 65. The idle looks show that time alone never causes a drop.
    ExpectSteps({{0, kSending, Step::None},
                 {10, kHeld, Step::None},
                 {29, kHeld, Step::None},
                 {30, kHeld, Step::Drop},
                 {31, kAway, Step::None},
                 {35, kAway, Step::Renew},
                 {36, kHeld, Step::None},
                 {64, kHeld, Step::None},
                 {65, kHeld, Step::Drop},
                 {300, kIdle, Step::None},
                 {1000, kIdle, Step::None}});
}

// Once the transfer no longer wants data, dropped web seeds come back at once, for its resume
// file, and nothing more is done.
TEST(WebSeedRetry, ATransferThatStopsDownloadingGetsItsWebSeedsBack) {
    constexpr kit::WebSeedRetry::Look kDone{};
    // The web seed dropped at 30 returns at 31 without the 5 s pause, and only once, so 32 gives
    // None. When downloading starts again at 501 the pause begins afresh and ends at 506.
    ExpectSteps({{0, kHeld, Step::None},
                 {30, kHeld, Step::Drop},
                 {31, kDone, Step::Renew},
                 {32, kDone, Step::None},
                 {500, kDone, Step::None},
                 {501, kAway, Step::None},
                 {506, kAway, Step::Renew}});
}

}  // namespace
