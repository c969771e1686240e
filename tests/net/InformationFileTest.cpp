/*
 * Checks the way from an information file's address to a filled DownloadFileList. Most tests feed
 * text straight to FillFileList or read_info_item; others cover the local path, the reading of the
 * file, and load_downloader_info, which fetches, reads and fills in one call. Problems in the text
 * show up as log lines, so a LogCapture has to be alive around the call under test. Tests that use
 * the local copy set TMPDIR first, because its path depends on it.
 */
#include "net/InformationFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "FaultHttpServer.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "ScratchFolder.h"
#include "platform/UserPaths.h"

namespace {

using Strings = std::vector<std::string>;

// The E: prefix comes from LogCapture, the rest is the logged message. The texts are compared
// letter by letter, including the zero in "0f", so a change of spelling has to be made on both
// sides.
constexpr const char* kCountError = "E:The count of file is error!";
constexpr const char* kCurUrlError = "E:The format 0f CurUrl in the file is error!";
constexpr const char* kTorrentUrlError = "E:The format 0f TorrentUrl in the file is error!";

// The filled entries of a list, as narrow text; stops at the first empty entry after the last
// filled one.
Strings Entries(const std::array<QString, kFileTableEntries>& list) {
    Strings entries;
    for (const QString& entry : list) {
        entries.push_back(entry.toStdString());
    }
    // Removes empty entries from the back only. An empty one before a filled one stays, so a1,
    // nothing, a3 is returned as three entries and a shift in position would be noticed.
    while (!entries.empty() && entries.back().empty()) {
        entries.pop_back();
    }
    return entries;
}

// One text and what it must produce. The file count is held apart from the lists because the two
// can disagree: a count of 3 stands even if only two entries were given.
struct FillCase {
    const char* name;
    std::string text;
    uint32_t fileCount;
    Strings current;
    Strings torrents;
    Strings logged;
};

// A list starts one character after its name, whatever that character is: "CurUrl = a1;" yields "=
// a1". Each entry needs its closing semicolon, so "a1;a2" at a line's end gives a1 alone. A list
// that begins with a semicolon yields nothing, yet an empty entry in the middle keeps its place. A
// list whose line has no line end counts as missing and is logged.
TEST(InformationFile, FillsTheFileListWithEveryQuirkOfTheFormat) {
    // Three entries in both lists, so the count decides how many are taken: two for 2, all three
    // for 7. The backup list has only empty entries and no case expects anything from it.
    const std::string lists =
        "CurUrl=http://h/a1;http://h/a2;http://h/a3;\n"
        "BackupUrl=;;;\n"
        "TorrentUrl=http://h/t1.zip;http://h/t2.zip;http://h/t3.zip;\n";
    // Placed before the lists in one case, where the count is read from the first value, whatever
    // its name: "1.0.0.34308" gives 1, as reading stops at the dot.
    const std::string downloader = "DownLoaderVersion=1.0.0.34308;\nDownLoaderUrl=http://h/p;\n";
    // Counts of 9, -2 or beyond any integer become 1 and fill one entry. A count of 0, or one
    // without digits, also reports one file but fills none. Without any semicolon the count error
    // is the only message and the lists stay empty, whereas an equals sign at the very start logs
    // the same error and still goes on with one file.
    const std::vector<FillCase> cases = {
        {"count 2 of 3 entries",
         "Files=2;\n" + lists + downloader,
         2,
         {"http://h/a1", "http://h/a2"},
         {"http://h/t1.zip", "http://h/t2.zip"},
         {}},
        {"count 9 is one file", "Files=9;\n" + lists, 1, {"http://h/a1"}, {"http://h/t1.zip"}, {}},
        {"count -2 is one file",
         "Files= -2;\n" + lists,
         1,
         {"http://h/a1"},
         {"http://h/t1.zip"},
         {}},
        {"count 0 is one file without entries", "Files=0;\n" + lists, 1, {}, {}, {}},
        {"count past every integer is one file",
         "Files=99999999999999999999999;\n" + lists,
         1,
         {"http://h/a1"},
         {"http://h/t1.zip"},
         {}},
        {"count after blanks and a line end, up to its first non-digit",
         "Files=\t\n 2x;\n" + lists,
         2,
         {"http://h/a1", "http://h/a2"},
         {"http://h/t1.zip", "http://h/t2.zip"},
         {}},
        {"count 7",
         "Files=+7;\n" + lists,
         7,
         {"http://h/a1", "http://h/a2", "http://h/a3"},
         {"http://h/t1.zip", "http://h/t2.zip", "http://h/t3.zip"},
         {}},
        {"count without digits reads 0", "Files=x;\n" + lists, 1, {}, {}, {}},
        {"version first gives count 1",
         downloader + lists,
         1,
         {"http://h/a1"},
         {"http://h/t1.zip"},
         {}},
        {"no semicolon at all", "Files=2\nCurUrl=a\nTorrentUrl=t\n", 1, {}, {}, {kCountError}},
        {"equals sign first",
         "=2;\n" + lists,
         1,
         {"http://h/a1"},
         {"http://h/t1.zip"},
         {kCountError}},
        {"current list starting with a semicolon",
         "Files=2;\nCurUrl=;http://h/a1;http://h/a2;\nTorrentUrl=t1;t2;\n",
         2,
         {},
         {"t1", "t2"},
         {}},
        {"blank before the equals sign",
         "Files=2;\nCurUrl = a1;a2;\nTorrentUrl=t1;t2;\n",
         2,
         {"= a1", "a2"},
         {"t1", "t2"},
         {}},
        {"torrent list on the last line without line end",
         "Files=1;\nCurUrl=a1;\nTorrentUrl=t1;",
         1,
         {"a1"},
         {},
         {kTorrentUrlError}},
        {"no current list", "Files=1;\nTorrentUrl=t1;\n", 1, {}, {"t1"}, {kCurUrlError}},
        {"both lists missing", "Files=1;\n", 1, {}, {}, {kCurUrlError, kTorrentUrlError}},
        {"fewer entries than the count",
         "Files=3;\nCurUrl=a1;a2;\nTorrentUrl=t1;\n",
         3,
         {"a1", "a2"},
         {"t1"},
         {}},
        {"empty entry in the middle",
         "Files=3;\nCurUrl=a1;;a3;\nTorrentUrl=t1;t2;t3;\n",
         3,
         {"a1", "", "a3"},
         {"t1", "t2", "t3"},
         {}},
        {"last entry without semicolon",
         "Files=2;\nCurUrl=a1;a2\nTorrentUrl=t1;t2;\n",
         2,
         {"a1"},
         {"t1", "t2"},
         {}},
        {"entries in the system code page",
         "Files=1;\nCurUrl=http://h/游戏.pak;\nTorrentUrl=http://h/游戏.pak.zip;\n",
         1,
         {"http://h/游戏.pak"},
         {"http://h/游戏.pak.zip"},
         {}},
        {"CR LF line ends",
         "Files=2;\r\nCurUrl=a1;a2;\r\nTorrentUrl=t1;t2;\r\n",
         2,
         {"a1", "a2"},
         {"t1", "t2"},
         {}},
        {"CR kept inside the list",
         "Files=2;\r\nCurUrl=a1;\ra2;\r\nTorrentUrl=t1;t2;\r\n",
         2,
         {"a1", "\ra2"},
         {"t1", "t2"},
         {}},
        {"lists read in their own order",
         "Files=2;\nTorrentUrl=t1;t2;\nCurUrl=a1;a2;\n",
         2,
         {"a1", "a2"},
         {"t1", "t2"},
         {}},
        {"entry of 260 characters is left empty",
         "Files=2;\nCurUrl=" + std::string(260, 'u') + ";a2;\nTorrentUrl=t1;t2;\n",
         2,
         {"", "a2"},
         {"t1", "t2"},
         {}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture and list are new for each case, so neither log lines nor entries of an earlier
        // text can satisfy this one.
        fixtures::LogCapture log;
        DownloadFileList files;

        FillFileList(QString::fromStdString(c.text), files);

        EXPECT_EQ(files.file_count, c.fileCount);
        EXPECT_EQ(Entries(files.cur_urls), c.current);
        EXPECT_EQ(Entries(files.torrent_urls), c.torrents);
        // Compares the whole log in order, so an unexpected extra message fails the case too.
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST(InformationFile, ReadsDownloaderItemsAcrossLines) {
    struct Case {
        std::string text;
        InfoItemOutcome outcome;
        std::string value;
    };
    // The value runs from the next equals sign after the name to the next semicolon, and both are
    // searched for across line ends. A name without its own equals sign therefore takes the
    // following line's value, and a line end before the semicolon becomes part of the value. Names
    // are case-sensitive, and an empty value still counts as found.
    const Case cases[] = {
        {"N=1;\nDownLoaderVersion=1.0.0.34309;\n", InfoItemOutcome::Found, "1.0.0.34309"},
        {"N=1;\nDownLoaderVersion=1.0\r\n;", InfoItemOutcome::Found, "1.0\r\n"},
        {"N=1;\nDownLoaderVersion\nDownLoaderUrl=http://h/p;\n", InfoItemOutcome::Found,
         "http://h/p"},
        {"N=1;\ndownloaderversion=1.0;\n", InfoItemOutcome::NoItem, ""},
        {"N=1;\nDownLoaderVersion\n", InfoItemOutcome::NoEquals, ""},
        {"N=1;\nDownLoaderVersion=1.0.0.34309\n", InfoItemOutcome::NoSemicolon, ""},
        {"DownLoaderVersion=;", InfoItemOutcome::Found, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const InfoItem item = read_info_item(QString::fromStdString(c.text), u"DownLoaderVersion");
        EXPECT_EQ(item.outcome, c.outcome);
        EXPECT_EQ(item.value.toStdString(), c.value);
    }
}

TEST(InformationFile, LocalCopyIsTheLastPathComponentInTheTemporaryFolder) {
    fixtures::ScratchFolder scratch;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    // Asked for only after TMPDIR is set. The result ends in a separator, as the file name is
    // appended to it directly.
    const std::string temp = platform::TempFolder();

    EXPECT_EQ(info_file_path("http://h.example/p/config/Info.ini").string(), temp + "Info.ini");
    // A backslash separates components as well, so only the part after the last one is kept.
    EXPECT_EQ(info_file_path("http://h.example/p\\win\\Info.ini").string(), temp + "Info.ini");
    EXPECT_EQ(info_file_path("http://h.example/noextension").string(), temp + "noextension");
    EXPECT_EQ(info_file_path(QString::fromUtf8("http://h.example/p/信息.ini")).string(),
              temp + "信息.ini");
}

TEST(InformationFile, TextIsTheFirst1024BytesUpToANul) {
    fixtures::ScratchFolder scratch;
    // The lines in front take 20 bytes, so with 1020 filler characters the torrent list begins
    // after byte 1040, outside the 1024 that are read.
    const std::string beyond = std::string(1020, '#') + "\nTorrentUrl=t1;\n";
    fixtures::WriteFile(scratch / "long.ini", "Files=1;\nCurUrl=a1;\n" + beyond);
    // The length of 20 is given explicitly because a string built from the bare literal would end
    // at the NUL and the case would test nothing.
    fixtures::WriteFile(scratch / "nul.ini", std::string("Files=1;\0CurUrl=a1;\n", 20));

    const QString text = read_info_text(scratch / "long.ini");
    EXPECT_EQ(text.size(), 1024);
    EXPECT_EQ(read_info_text(scratch / "nul.ini").toStdString(), "Files=1;");
    // A missing file yields empty text, not an exception.
    EXPECT_TRUE(read_info_text(scratch / "missing.ini").isEmpty());

    fixtures::LogCapture log;
    DownloadFileList files;
    FillFileList(text, files);
    EXPECT_EQ(Entries(files.cur_urls), Strings{"a1"});
    // The cut falls in the filler, so the current list is still complete and only the torrent list
    // is reported as missing.
    EXPECT_EQ(log.lines(), Strings{kTorrentUrlError});
}

TEST(InformationFile, LoadFetchesTheFileAndFillsTheList) {
    fixtures::ScratchFolder scratch;
    // A second folder is needed because the served file and its local copy have the same name; in
    // one folder the fetch would overwrite its own source.
    fixtures::ScratchFolder temp;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    fixtures::WriteFile(scratch / "Info.ini", "Files=2;\r\nCurUrl=a1;a2;\r\nTorrentUrl=t1;t2;\r\n");
    fixtures::NginxServer nginx(scratch.path());
    ASSERT_TRUE(nginx.running()) << nginx.errorLog();
    const QString url = QString::fromStdString(nginx.url("/Info.ini"));
    // An earlier copy is already in place, so the test also shows that the loader fetches anew and
    // replaces it.
    fixtures::WriteFile(info_file_path(url), "an older copy");
    DownloadFileList files;

    ASSERT_TRUE(load_downloader_info(url, files));

    EXPECT_EQ(files.file_count, 2u);
    EXPECT_EQ(Entries(files.cur_urls), (Strings{"a1", "a2"}));
    EXPECT_EQ(Entries(files.torrent_urls), (Strings{"t1", "t2"}));
    EXPECT_EQ(fixtures::ReadFile(info_file_path(url)), fixtures::ReadFile(scratch / "Info.ini"));
}

// The loader fetches under the caller's policy: its attempts, and its stop, which is not a failed
// download.
TEST(InformationFile, LoadFetchesUnderTheCallersPolicy) {
    using Reply = fixtures::FaultHttpServer::Reply;
    fixtures::ScratchFolder temp;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    DownloadFileList files;
    {
        fixtures::FaultHttpServer server("Files=1;\n");
        server.SetReplies({Reply{.status = 404}});
        fixtures::LogCapture log;

        // Two attempts make two requests but one error line: the failure is logged once, after the
        // last attempt.
        EXPECT_FALSE(load_downloader_info(QString::fromStdString(server.url("/Info.ini")), files,
                                          FetchPolicy{2, std::chrono::milliseconds(1), 5, {}}));
        EXPECT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(log.lines(), Strings{"E:Download Failed!"});
    }
    fixtures::FaultHttpServer server("Files=1;\n");
    // The server takes the request but sends no body byte, which leaves the fetch waiting until it
    // is stopped.
    server.SetReplies({Reply{.stopAfter = 0, .stall = true}});
    std::stop_source stop;
    std::thread stopper([&] {
        // Waits for the request to arrive, so the stop hits a transfer under way and not a fetch
        // that has yet to begin.
        while (server.requests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop.request_stop();
    });
    fixtures::LogCapture log;

    // Thirty seconds between attempts and a limit of 60 are far longer than the test should take,
    // so a prompt return can come only from the stop.
    EXPECT_FALSE(
        load_downloader_info(QString::fromStdString(server.url("/Info.ini")), files,
                             FetchPolicy{10, std::chrono::seconds(30), 60, stop.get_token()}));
    // The thread uses the server and the stop source, so it has to end before they are destroyed;
    // destroying a thread that was not joined would also terminate the program.
    stopper.join();
    // The call returns false, as after a failure, but no "Download Failed!" line may appear.
    EXPECT_EQ(log.lines(), Strings{});
}

// However large the caller lets fetches be, an information file is bounded by its own use: one
// that announces more is refused before its body, once, and leaves no local copy.
TEST(InformationFile, LoadRefusesAFileLargerThanItsBound) {
    using Reply = fixtures::FaultHttpServer::Reply;
    fixtures::ScratchFolder temp;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    // One byte over the bound tests the limit itself; 2 GiB tests a length that no longer fits a
    // signed 32-bit integer.
    for (const int64_t length : {kInformationFileMaxBytes + 1, int64_t{2} << 30}) {
        SCOPED_TRACE(length);
        fixtures::FaultHttpServer server("Files=1;\n");
        server.SetReplies({Reply{.lengthText = std::to_string(length)}});
        const QString url = QString::fromStdString(server.url("/Info.ini"));
        DownloadFileList files;
        FetchPolicy generous{3, std::chrono::milliseconds(1), 5, {}};
        // At 4 GiB the caller's limit lies above both announced lengths, so the refusal can come
        // only from the information file's own bound.
        generous.maxBytes = int64_t{4} << 30;

        EXPECT_FALSE(load_downloader_info(url, files, generous));

        // Three attempts were allowed, so one request shows that the refusal is final.
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(info_file_path(url)));
        // Goes further than the check before it: no partial file may remain under another name
        // either.
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
}

}  // namespace
