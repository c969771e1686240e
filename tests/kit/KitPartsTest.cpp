// The kit's parts that need no engine: state mapping, source tallies, peer-log lines and
// passes, the fault guard's log and dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "ScratchFolder.h"
#include "kit/FaultGuard.h"
#include "kit/KitState.h"
#include "kit/PeerLog.h"
#include "kit/SourceCounters.h"
#include "kit/SourceTally.h"
#include "platform/KitPaths.h"

namespace {

using kit::EngineState;

TEST(KitStateMapping, FromEngineStatus) {
    struct Case {
        kit::EngineStatus status;
        int expected;
    };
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
    EXPECT_EQ(tally.Read().utp, 7u);
    EXPECT_EQ(tally.Read().total(), 0u);
}

TEST(SourceTally, AddsToProcessCounters) {
    auto& counters = kit::Counters();
    const uint64_t before = counters.p2sp_bytes;
    kit::AddToCounters({1, 2, 3});
    EXPECT_EQ(counters.p2sp_bytes - before, 2u);
}

class PeerLogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        log_.SetClock([this] { return now_; });
    }
    std::string Log() const { return fixtures::ReadFile(platform::PeerLogPath()); }

    static kit::PeerListPtr List(const std::vector<PeerEntry>& entries) {
        if (entries.empty()) {
            return nullptr;
        }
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

PeerEntry Entry(int32_t type, const char* address, const char* client) {
    PeerEntry entry{};
    entry.type = type;
    entry.downloadRate = 1000;
    entry.uploadRate = 20;
    entry.downloaded = 0x1'0000'0005ull;  // only the low 32 bits are logged
    entry.uploaded = 0xFFFF'FFFFull;      // logged as signed: -1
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
    log_.OnPoll(query);  // the first poll starts the clock
    EXPECT_EQ(Log(), kSeparator);
    now_ += 60;
    log_.OnPoll(query);
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(Log(), kSeparator);
    now_ += 1;
    log_.OnPoll(query);
    EXPECT_EQ(queries, 1);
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
    EXPECT_FALSE(std::filesystem::exists(platform::PeerLogPath()));
}

TEST(FaultGuard, ContainsEngineExceptionsWithALogLineAndADump) {
    fixtures::ScratchFolder scratch;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    const int first = kit::Guarded("Layer.cpp", "DLBT_Example", 42, 7,
                                   []() -> int { throw std::runtime_error("engine failed"); });
    EXPECT_EQ(first, 7);
    kit::GuardedVoid("Layer.cpp", "DLBT_Other", 43, [] { throw 5; });
    EXPECT_EQ(kit::Guarded("Layer.cpp", "DLBT_Fine", 44, 0, [] { return 3; }), 3);

    EXPECT_EQ(fixtures::ReadFile(platform::FaultLogPath()),
              "EXCEPTION_ACCESS_VIOLATION occured!file=Layer.cpp,fun=DLBT_Example, line=42, "
              "stack=1\n"
              "EXCEPTION_ACCESS_VIOLATION occured!file=Layer.cpp,fun=DLBT_Other, line=43, "
              "stack=2\n");
    int dumps = 0;
    const std::regex name(R"(ZUZIVE_1\.0\.1_\w{3} \w{3} [ \d]\d \d\d\.\d\d\.\d\d \d{4} \.dmp)");
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::FaultLogPath().parent_path())) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("ZUZIVE_", 0) == 0) {
            EXPECT_TRUE(std::regex_match(file, name)) << file;
            ++dumps;
        }
    }
    EXPECT_GE(dumps, 1);
}

}  // namespace
