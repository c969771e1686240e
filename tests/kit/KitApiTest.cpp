// The kit's operations against a running engine without peers: bad torrents, unknown handles,
// resume files, the state hooks, file names, the transfer snapshot and fault containment.
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <tuple>
#include <vector>

#include "KitHarness.h"
#include "TestTorrent.h"
#include "kit/KitTesting.h"
#include "kit/PollStatusRead.h"
#include "kit/SourceCounters.h"
#include "kit/Transfers.h"
#include "platform/KitPaths.h"

namespace {

// What the report hook was called with, in order of the calls. It lives outside the fixture
// because the hook is a plain function pointer with no context argument.
std::vector<std::pair<int32_t, DLBT_HANDLE>> reports;

bool RecordReport(int32_t result, DLBT_HANDLE downloader) {
    reports.emplace_back(result, downloader);
    return true;
}

// Each test starts with an empty report list and the recorder already installed when the harness
// sets up. Tests then combine a torrent from MakeTorrent with a folder from SaveWith, whose
// contents decide whether the downloader ends up seeding or downloading.
class KitApi : public KitHarness {
  protected:
    void SetUp() override {
        reports.clear();
        DLBT_SetReportCallback(&RecordReport);
        KitHarness::SetUp();
    }

    // A torrent with no source: only what is already in a save folder can complete it.
    fixtures::TestTorrent MakeTorrent(const std::string& name, uint64_t size = 2u << 20) {
        fixtures::TorrentRecipe recipe;
        recipe.name = name;
        recipe.size = size;
        // The source goes into a folder of its own, apart from the save folders, so a download
        // finds data only where SaveWith has put it.
        return fixtures::MakeTestTorrent(scratch() / ("source-" + name), recipe);
    }

    // A save folder that already holds the whole payload, or its first `bytes`.
    std::filesystem::path SaveWith(const fixtures::TestTorrent& torrent, const std::string& folder,
                                   uint64_t bytes = UINT64_MAX) {
        const auto save = scratch() / folder;
        std::filesystem::create_directories(save);
        const std::string content = fixtures::ReadFile(torrent.payload);
        // substr stops at the end of the content, so the default of UINT64_MAX copies the whole
        // payload.
        fixtures::WriteFile(save / torrent.payload.filename(),
                            std::string_view(content).substr(0, bytes));
        return save;
    }

    // Settled means neither queued nor checking, so it covers errors and unfinished downloads too;
    // callers have to compare the state they get. The report tests also count on this polling to
    // bring out the completion report.
    int PollUntilSettled(DLBT_HANDLE downloader) {
        return PollUntil(
            downloader,
            [](int state) { return state != DLBT_STATE_CHECKING && state != DLBT_STATE_QUEUED; },
            std::chrono::seconds(30));
    }
};

TEST_F(KitApi, BadTorrentFilesGiveNoDownloader) {
    const auto good = MakeTorrent("good.bin");
    const std::string bytes = fixtures::ReadFile(good.torrent);
    struct Case {
        const char* name;
        std::string content;  // written to the file; "-" for no file at all
    };
    // The last case is sound bencoding, a dictionary whose 8-byte key "announce" has the 3-byte
    // value "abc", so it has to be refused for its missing info and not for its syntax.
    const Case cases[] = {
        {"missing", "-"},
        {"empty", ""},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"not bencoded", "this is not a torrent file at all"},
        {"bencoded but no info", "d8:announce3:abce"},
    };
    for (const auto& c : cases) {
        const auto path = scratch() / (std::string(c.name) + ".torrent");
        if (c.content != "-") {
            fixtures::WriteFile(path, c.content);
        }
        EXPECT_EQ(Download(path, scratch() / "save"), nullptr) << c.name;
    }
    // A path that exists but cannot be read as a file must be refused like a missing one, and so
    // must null texts.
    EXPECT_EQ(Download(scratch().path(), scratch() / "save"), nullptr) << "a folder";
    EXPECT_EQ(DLBT_Downloader_Initialize(nullptr, nullptr, nullptr, 1, 0, 0, 0, 0, 1, 1), nullptr);
}

TEST_F(KitApi, UnknownHandlesAreRefusedAndFireNoHook) {
    const auto torrent = MakeTorrent("known.bin");
    DLBT_HANDLE known = Download(torrent.torrent, SaveWith(torrent, "save"));
    ASSERT_NE(known, nullptr);
    DLBT_HANDLE released = Download(MakeTorrent("gone.bin").torrent, scratch() / "gone");
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(DLBT_Downloader_Release(released, 0), 0);

    // Four ways of being unknown: null, a handle that was good until its release, a made-up
    // address, and the address of a live object that is no downloader. The last one is readable
    // memory, so not crashing on it proves little; it has to be refused.
    for (DLBT_HANDLE unknown :
         {DLBT_HANDLE(nullptr), released, reinterpret_cast<DLBT_HANDLE>(uintptr_t(0xdead)),
          reinterpret_cast<DLBT_HANDLE>(&reports)}) {
        EXPECT_EQ(DLBT_Downloader_GetState(unknown), DLBT_STATE_ERROR);
        EXPECT_EQ(DLBT_Downloader_GetTotalFileSize(unknown), 0u);
        EXPECT_EQ(DLBT_Downloader_GetDownloadedBytes(unknown), 0u);
        EXPECT_EQ(DLBT_Downloader_GetProgress(unknown), 0.0f);
        EXPECT_EQ(DLBT_Downloader_GetDownloadSpeed(unknown), 0u);
        DownloaderInfo info;
        EXPECT_NE(DLBT_GetDownloaderInfo(unknown, &info), 0);
        char16_t name[260] = u"untouched";
        EXPECT_NE(DLBT_Downloader_GetFilePathName(unknown, 0, name, 260, true), 0);
        EXPECT_NE(DLBT_Downloader_Release(unknown, 0), 0);
        EXPECT_NE(DLBT_Downloader_Pause(unknown), 0);
        EXPECT_NE(DLBT_Downloader_Resume(unknown), 0);
        // Starts out as a non-null pointer, so the null check after the call proves that a refused
        // query clears the list.
        PeerList* list = reinterpret_cast<PeerList*>(&info);
        EXPECT_NE(DLBT_GetDownloaderPeerInfoList(unknown, &list), 0);
        EXPECT_EQ(list, nullptr);
        // The snapshot is still handed out for an unknown handle, with its figures at zero, so
        // readers need no separate null case.
        const auto snapshot = query_transfers(unknown);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->total_downloaded, 0u);
        EXPECT_EQ(snapshot->progress, 0.0f);
    }
    // Checked before the known downloader is polled, because its completion would add a report of
    // its own.
    EXPECT_TRUE(reports.empty()) << "an unknown handle must not reach the error hook";
    EXPECT_FALSE(std::filesystem::exists(platform::PeerLogPath()))
        << "an unknown handle must not start the peer log";
    EXPECT_FALSE(kit::Baselines().taken);
    // The known one is untouched by all that.
    EXPECT_EQ(PollUntilSettled(known), DLBT_STATE_SEEDING);
}

TEST_F(KitApi, FigureQueriesAgreeWithTheFile) {
    const auto torrent = MakeTorrent("figures.bin", 3u << 20);
    DLBT_HANDLE downloader = Download(torrent.torrent, SaveWith(torrent, "save"));
    ASSERT_NE(downloader, nullptr);
    ASSERT_EQ(PollUntilSettled(downloader), DLBT_STATE_SEEDING);
    EXPECT_EQ(DLBT_Downloader_GetTotalFileSize(downloader), torrent.size);
    // Nothing came from a peer here: the downloaded bytes count what the check found on disk, not
    // what was transferred.
    EXPECT_EQ(DLBT_Downloader_GetDownloadedBytes(downloader), torrent.size);
    EXPECT_FLOAT_EQ(DLBT_Downloader_GetProgress(downloader), 100.0f);

    char16_t name[260];
    // The last argument picks the form: true gives the name inside the torrent, false the full
    // path under the save folder.
    ASSERT_EQ(DLBT_Downloader_GetFilePathName(downloader, 0, name, 260, true), 0);
    EXPECT_EQ(std::u16string(name), u"figures.bin");
    ASSERT_EQ(DLBT_Downloader_GetFilePathName(downloader, 0, name, 260, false), 0);
    EXPECT_EQ(std::filesystem::path(std::u16string(name)), scratch() / "save" / "figures.bin");
    EXPECT_NE(DLBT_Downloader_GetFilePathName(downloader, 1, name, 260, true), 0);
    // "figures.bin" has 11 characters, so a buffer of 11 is refused and one of 12, with the
    // terminator counted, is just enough.
    EXPECT_NE(DLBT_Downloader_GetFilePathName(downloader, 0, name, 11, true), 0)
        << "no room for the terminating zero";
    EXPECT_EQ(DLBT_Downloader_GetFilePathName(downloader, 0, name, 12, true), 0);

    DownloaderInfo info;
    ASSERT_EQ(DLBT_GetDownloaderInfo(downloader, &info), 0);
    EXPECT_FLOAT_EQ(info.progress, 100.0f);
    // The snapshot and the record are two separate readings; they can be compared exactly because
    // a finished downloader without peers has nothing moving in between.
    const auto snapshot = query_transfers(downloader);
    EXPECT_FLOAT_EQ(snapshot->progress, 100.0f);
    EXPECT_EQ(snapshot->total_downloaded, info.totalDownloaded);
    EXPECT_EQ(snapshot->download_speed, info.downloadRate);

    PeerList* list = reinterpret_cast<PeerList*>(&info);
    EXPECT_EQ(DLBT_GetDownloaderPeerInfoList(downloader, &list), 0);
    EXPECT_EQ(list, nullptr) << "no peers: no list, and success";
}

TEST_F(KitApi, APollReadsTheEngineOnceAndEverythingElseAfresh) {
    const auto torrent = MakeTorrent("poll.bin");
    DLBT_HANDLE downloader = Download(torrent.torrent, SaveWith(torrent, "save"));
    DLBT_HANDLE other = Download(MakeTorrent("other.bin").torrent, scratch() / "other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(PollUntilSettled(downloader), DLBT_STATE_SEEDING);
    // Counts the status reads made so far, so the test compares differences from a noted start and
    // not absolute numbers.
    const auto reads = [] { return kit::testing::Session().statusReads; };
    const auto poll = [downloader] {
        return std::tuple{DLBT_Downloader_GetState(downloader),
                          DLBT_Downloader_GetProgress(downloader),
                          DLBT_Downloader_GetDownloadSpeed(downloader),
                          DLBT_Downloader_GetTotalFileSize(downloader),
                          DLBT_Downloader_GetDownloadedBytes(downloader)};
    };
    uint64_t before = reads();
    // These values, each read from the engine, are what the shared reading below has to reproduce.
    const auto alone = poll();
    EXPECT_EQ(reads() - before, 5u) << "without a poll, each query reads the engine";

    {
        // Holds one reading for this downloader on this thread while it is in scope: the ten
        // queries of the two polls cost a single engine read.
        const kit::PollStatusRead oneRead(downloader);
        before = reads();
        EXPECT_EQ(poll(), alone);
        EXPECT_EQ(poll(), alone);
        EXPECT_EQ(reads() - before, 1u);

        DownloaderInfo info;
        ASSERT_EQ(DLBT_GetDownloaderInfo(downloader, &info), 0);
        DLBT_Downloader_GetDownloadSpeed(other);
        std::thread([downloader] { DLBT_Downloader_GetProgress(downloader); }).join();
        // The start was not noted again, so the count is 1 for the two polls, plus 1 each for the
        // record, the other downloader and the other thread. The thread is joined first, so its
        // read is included.
        EXPECT_EQ(reads() - before, 4u)
            << "the record, another downloader and another thread read afresh";
    }
    before = reads();
    DLBT_Downloader_GetState(downloader);
    EXPECT_EQ(reads() - before, 1u) << "after the poll the state is read afresh";
}

TEST_F(KitApi, PathInsideAMultiFileTorrentUsesBackslashes) {
    const auto folder = scratch() / "multi" / "Game";
    std::filesystem::create_directories(folder / "data");
    // The option -l 16 asks mktorrent for pieces of 2^16 = 65536 bytes, so these 70000 bytes reach
    // into a second piece.
    fixtures::WriteFile(folder / "data" / "a.pak", std::string(70000, 'a'));
    fixtures::WriteFile(folder / "readme.txt", "hello");
    const auto torrent = scratch() / "multi.torrent";
    ASSERT_EQ(std::system(("mktorrent -l 16 -o '" + torrent.string() + "' '" + folder.string() +
                           "' >/dev/null")
                              .c_str()),
              0);
    // The save folder is the parent of "Game", because the torrent's paths begin with that folder
    // name; the files just written are then already in place.
    DLBT_HANDLE downloader = Download(torrent, scratch() / "multi");
    ASSERT_NE(downloader, nullptr);
    char16_t name[260];
    ASSERT_EQ(DLBT_Downloader_GetFilePathName(downloader, 0, name, 260, true), 0);
    EXPECT_EQ(std::u16string(name), u"Game\\data\\a.pak");
}

TEST_F(KitApi, ReleaseSavesTheResumeFileAndKeepsTheFiles) {
    const auto torrent = MakeTorrent("kept.bin");
    const auto save = SaveWith(torrent, "save");
    const auto resume = TempHome() / "kept.twbt";
    DLBT_HANDLE downloader = Download(torrent.torrent, save, resume);
    ASSERT_NE(downloader, nullptr);
    ASSERT_EQ(PollUntilSettled(downloader), DLBT_STATE_SEEDING);
    ASSERT_EQ(DLBT_Downloader_Release(downloader, 0), 0);
    // Release makes the handle unknown, so the state query answers as it does for any unknown
    // handle.
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), DLBT_STATE_ERROR);
    EXPECT_EQ(fixtures::ReadFile(save / "kept.bin"), fixtures::ReadFile(torrent.payload));
    const std::string saved = fixtures::ReadFile(resume);
    ASSERT_FALSE(saved.empty());
    // A bencoded dictionary opens with 'd', and "file-format" is a key of libtorrent's resume
    // data; together they tell a real resume file from a merely non-empty one.
    EXPECT_EQ(saved.front(), 'd');
    EXPECT_NE(saved.find("file-format"), std::string::npos);

    // Taken up again from its resume file it is complete at once, with no source.
    downloader = Download(torrent.torrent, save, resume);
    ASSERT_NE(downloader, nullptr);
    EXPECT_EQ(PollUntilSettled(downloader), DLBT_STATE_SEEDING);
    EXPECT_EQ(DLBT_Downloader_GetDownloadedBytes(downloader), torrent.size);
}

// A resume file that is garbage or belongs to another torrent must not be believed: the engine
// checks what is on disk and goes on from there.
TEST_F(KitApi, CorruptOrForeignResumeFileMakesTheEngineCheckTheData) {
    const auto other = MakeTorrent("other.bin");
    const auto foreign = TempHome() / "other.twbt";
    DLBT_HANDLE first = Download(other.torrent, SaveWith(other, "other"), foreign);
    ASSERT_EQ(PollUntilSettled(first), DLBT_STATE_SEEDING);
    ASSERT_EQ(DLBT_Downloader_Release(first, 0), 0);
    // The foreign file is well formed and describes a finished download, so believing it would
    // make the half-filled folder below look complete.
    ASSERT_TRUE(std::filesystem::exists(foreign));

    const auto torrent = MakeTorrent("half.bin", 2u << 20);
    const auto corrupt = TempHome() / "corrupt.twbt";
    // A dictionary that breaks off after its first key, with no value and no closing 'e'.
    fixtures::WriteFile(corrupt, "d4:junk");
    for (const auto& resume : {corrupt, foreign}) {
        // Half of the 2 MiB payload is on disk. Only a real check of the data gives both the
        // downloading state and exactly 1048576 bytes. Each resume file gets its own folder, so
        // the rounds share no data.
        const auto save = SaveWith(torrent, "save-" + resume.stem().string(), 1u << 20);
        DLBT_HANDLE downloader = Download(torrent.torrent, save, resume);
        ASSERT_NE(downloader, nullptr) << resume;
        EXPECT_EQ(PollUntilSettled(downloader), DLBT_STATE_DOWNLOADING) << resume;
        EXPECT_EQ(DLBT_Downloader_GetDownloadedBytes(downloader), 1u << 20) << resume;
        // Without this release the next round would get the same downloader back, since one
        // torrent has one downloader, and its resume file would go untested.
        ASSERT_EQ(DLBT_Downloader_Release(downloader, 0), 0);
    }
}

TEST_F(KitApi, TheSameTorrentTwiceIsOneDownloader) {
    const auto torrent = MakeTorrent("twice.bin");
    DLBT_HANDLE first = Download(torrent.torrent, SaveWith(torrent, "save"));
    ASSERT_NE(first, nullptr);
    // The second call gets the existing handle, not null and not a second downloader over the same
    // files.
    EXPECT_EQ(Download(torrent.torrent, scratch() / "save"), first);
}

TEST_F(KitApi, TwoCompletionsReportOnce) {
    const auto a = MakeTorrent("a.bin");
    const auto b = MakeTorrent("b.bin");
    DLBT_HANDLE first = Download(a.torrent, SaveWith(a, "a"));
    ASSERT_EQ(PollUntilSettled(first), DLBT_STATE_SEEDING);
    DLBT_HANDLE second = Download(b.torrent, SaveWith(b, "b"));
    ASSERT_EQ(PollUntilSettled(second), DLBT_STATE_SEEDING);
    // Both are polled again after completion to show that neither a repeat nor the second
    // downloader adds a report.
    DLBT_Downloader_GetState(first);
    DLBT_Downloader_GetState(second);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(0, first));
}

TEST_F(KitApi, CompletionThenFailureReportEachOnce) {
    const auto a = MakeTorrent("a.bin");
    const auto b = MakeTorrent("b.bin");
    DLBT_HANDLE done = Download(a.torrent, SaveWith(a, "a"));
    ASSERT_EQ(PollUntilSettled(done), DLBT_STATE_SEEDING);
    // A plain file stands where a parent folder would have to be, so the save folder cannot be
    // made. Initialize still returns a handle, and the failure shows in its state.
    fixtures::WriteFile(scratch() / "blocker", "x");
    DLBT_HANDLE failed = Download(b.torrent, scratch() / "blocker" / "b");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(DLBT_Downloader_GetState(failed), DLBT_STATE_ERROR);
    EXPECT_EQ(DLBT_Downloader_GetState(failed), DLBT_STATE_ERROR);
    // Result 0 stands for completion and 1 for failure. The earlier completion does not use up the
    // failure report, and the second error poll adds nothing.
    const std::vector<std::pair<int32_t, DLBT_HANDLE>> expected = {{0, done}, {1, failed}};
    EXPECT_EQ(reports, expected);
}

TEST_F(KitApi, WithoutReportFunctionTheHooksStillFireOnlyOnce) {
    // The completion passes while no function is set and still counts as reported: installing the
    // recorder afterwards does not replay it.
    DLBT_SetReportCallback(nullptr);
    const auto a = MakeTorrent("a.bin");
    DLBT_HANDLE done = Download(a.torrent, SaveWith(a, "a"));
    ASSERT_EQ(PollUntilSettled(done), DLBT_STATE_SEEDING);
    DLBT_SetReportCallback(&RecordReport);
    DLBT_Downloader_GetState(done);
    EXPECT_TRUE(reports.empty());
}

TEST_F(KitApi, BaselinesWaitForADownloadingState) {
    const auto torrent = MakeTorrent("partial.bin", 2u << 20);
    DLBT_HANDLE complete = Download(torrent.torrent, SaveWith(torrent, "full"));
    ASSERT_EQ(PollUntilSettled(complete), DLBT_STATE_SEEDING);
    // This downloader went from checking to seeding without ever downloading, so no baseline may
    // exist yet.
    EXPECT_FALSE(kit::Baselines().taken);
    // Released because the same torrent is opened again with another save folder; while the first
    // is alive, that call would return it.
    ASSERT_EQ(DLBT_Downloader_Release(complete, 0), 0);

    DLBT_HANDLE partial = Download(torrent.torrent, SaveWith(torrent, "half", 1u << 20));
    ASSERT_EQ(PollUntilSettled(partial), DLBT_STATE_DOWNLOADING);
    const kit::ReportBaselines baselines = kit::Baselines();
    EXPECT_TRUE(baselines.taken);
    DownloaderInfo info;
    ASSERT_EQ(DLBT_GetDownloaderInfo(partial, &info), 0);
    // The baselines were taken during the polling and the record is read later; they agree because
    // without peers the totals stand still.
    EXPECT_EQ(baselines.download, info.totalDownloaded);
    EXPECT_EQ(baselines.upload, info.totalUploaded);
}

// Engine faults inside an operation are contained: the operation answers its failure value,
// and the fault log and a dump tell of it.
TEST_F(KitApi, EngineFaultInsideAnOperationIsContained) {
    const auto torrent = MakeTorrent("fault.bin");
    DLBT_HANDLE downloader = Download(torrent.torrent, SaveWith(torrent, "save"));
    ASSERT_EQ(PollUntilSettled(downloader), DLBT_STATE_SEEDING);
    // Takes the downloader away from the engine while the kit still knows its handle, so the
    // queries below get past the handle check and fault inside.
    ASSERT_TRUE(kit::testing::DropFromEngine(downloader));

    EXPECT_EQ(DLBT_Downloader_GetProgress(downloader), 0.0f);
    DownloaderInfo info;
    EXPECT_NE(DLBT_GetDownloaderInfo(downloader, &info), 0)
        << "a contained fault must not pass for a filled record";
    // A contained fault answers 0 here, while an unknown handle gets DLBT_STATE_ERROR.
    EXPECT_EQ(DLBT_Downloader_GetState(downloader), 0);
    const std::string log = fixtures::ReadFile(platform::FaultLogPath());
    // The whole log has to match: one line for each of the three faulting calls, in call order,
    // with the stack number rising from 1 to 3. Any further fault would break the match.
    const std::regex expected(
        "EXCEPTION_ACCESS_VIOLATION occured!file=DLBT\\.cpp,fun=DLBT_Downloader_GetProgress, "
        "line=\\d+, stack=1\n"
        "EXCEPTION_ACCESS_VIOLATION occured!file=DLBT\\.cpp,fun=DLBT_GetDownloaderInfo, "
        "line=\\d+, stack=2\n"
        "EXCEPTION_ACCESS_VIOLATION occured!file=DLBT\\.cpp,fun=DLBT_Downloader_GetState, "
        "line=\\d+, stack=3\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    bool dumped = false;
    // Dumps are looked for in the fault log's own folder; one is enough, whichever fault wrote it.
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::FaultLogPath().parent_path())) {
        dumped = dumped || entry.path().extension() == ".dmp";
    }
    EXPECT_TRUE(dumped);
    // The kit goes on working.
    const auto next = MakeTorrent("next.bin");
    // A new torrent has to go all the way to seeding, which takes a working engine and not just a
    // query that returns.
    EXPECT_EQ(PollUntilSettled(Download(next.torrent, SaveWith(next, "next"))), DLBT_STATE_SEEDING);
}

}  // namespace
