// The session's values without the kit: formatters, the poll's display, the information table,
// the package paths and the start mode.
#include <gtest/gtest.h>

#include <QDateTime>
#include <climits>

#include "kit/DLBT.h"
#include "session/Formatters.h"
#include "session/InfoTable.h"
#include "session/PackagePaths.h"
#include "session/ProgressDisplay.h"
#include "session/StartMode.h"

namespace {

using namespace session;

// For the Chinese texts: QLatin1String would turn each UTF-8 byte into a character of its own.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Units change at powers of 1024. FormatSize leaves negative values in bytes, while FormatSizeMB
// divides them and never goes below MB. -4294967293 is 3 - 2^32, so its low 32 bits are 3; those
// of INT64_MIN are 0. INT64_MIN in MB would take 20 characters, hence the lost "B".
TEST(Formatters, SizesDurationsAndTheirEdges) {
    const struct {
        int64_t bytes;
        const char* size;
        const char* sizeMB;
    } sizes[] = {
        {0, "0 Byte", "0.00 MB"},
        {1023, "1023 Byte", "0.00 MB"},
        {1024, "1.00 KB", "0.00 MB"},
        {1048576, "1.00 MB", "1.00 MB"},
        {1073741824, "1.00 GB", "1.00 GB"},
        {int64_t{1} << 40, "1.00 TB", "1.00 TB"},
        {4681514352, "4.36 GB", "4.36 GB"},
        {-5, "-5 Byte", "-0.00 MB"},
        {-1048576, "-1048576 Byte", "-1.00 MB"},
        // Below a kilobyte only the low 32 bits count.
        {-4294967293, "3 Byte", "-4096.00 MB"},
        // A text is cut to the 19 characters its buffer holds.
        {INT64_MIN, "0 Byte", "-8796093022208.00 M"},
    };
    for (const auto& row : sizes) {
        EXPECT_EQ(FormatSize(row.bytes), QLatin1String(row.size)) << row.bytes;
        EXPECT_EQ(FormatSizeMB(row.bytes), QLatin1String(row.sizeMB)) << row.bytes;
    }
    // Hours are neither wrapped at a day nor limited to two digits. UINT32_MAX is 1193046 hours
    // (4294965600 seconds) and 1695 seconds, which is 28:15.
    const struct {
        uint32_t seconds;
        const char* text;
    } durations[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3599, "00:59:59"},
        {360000, "100:00:00"},
        {UINT32_MAX, "1193046:28:15"},
    };
    for (const auto& row : durations) {
        EXPECT_EQ(FormatDuration(row.seconds), QLatin1String(row.text)) << row.seconds;
    }
}

TEST(Formatters, ElapsedMillisecondsFollowTheClockFacesAndWrapBelowZero) {
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0, 0, 250));
    EXPECT_EQ(ElapsedMilliseconds(start.addMSecs(90500), start), 90500u);
    EXPECT_EQ(ElapsedMilliseconds(start, start), 0u);
    // A clock set back: the unsigned difference of 100-ns ticks, divided.
    EXPECT_EQ(ElapsedMilliseconds(start.addSecs(-1), start), 1844674407369955u);
}

TEST(ProgressDisplay, BarTakesTheIntegerPartAndTheLineRoundsIt) {
    // The bar truncates where the download line rounds: 99.96 is 99 here and "100.0%" below, so
    // the bar does not reach 100 early.
    EXPECT_EQ(BarFromProgress(99.96f), (BarUpdate{99, QStringLiteral("99%")}));
    EXPECT_EQ(BarFromProgress(0.4f), (BarUpdate{0, QStringLiteral("0%")}));
    EXPECT_EQ(BarFromProgress(100.0f), (BarUpdate{100, QStringLiteral("100%")}));
    // Truncation goes towards zero; rounding down would give -1.
    EXPECT_EQ(BarFromProgress(-0.5f), (BarUpdate{0, QStringLiteral("0%")}));
    // NaN and 1e20 have no int value and C++ leaves such a conversion undefined, so the result has
    // to be a chosen one: 0, even for the huge value.
    EXPECT_EQ(BarFromProgress(std::numeric_limits<float>::quiet_NaN()).position, 0);
    EXPECT_EQ(BarFromProgress(1e20f).position, 0);

    // Percentage, speed, total and done, in that order. The remaining time is (1073741824 -
    // 524288000) / 1048576 = 524 seconds, or 00:08:44.
    DownloaderFigures figures{99.96f, 1048576, 1073741824, 524288000};
    EXPECT_EQ(DownloadLine(figures),
              U("速度：1.00 MB/s,  大小：500.00 MB/1.00 GB,  百分比：100.0%,  剩余时间：00:08:44"));
    // A speed of zero must not be divided by; the remaining time is then shown as zero.
    figures.speed = 0;
    EXPECT_TRUE(DownloadLine(figures).endsWith(U("剩余时间：00:00:00")));
    // More done than the total: an unsigned difference, a very long time, nothing fails.
    figures = {50.0f, 1, 100, 200};
    // 100 - 200 wraps to 4294967196 in 32 bits; at 1 byte per second that is 1193046 hours, 26
    // minutes and 36 seconds.
    EXPECT_TRUE(DownloadLine(figures).endsWith(U("剩余时间：1193046:26:36")));
}

TEST(ProgressDisplay, EveryKitStateShowsItsLine) {
    // The same figures serve all rows. The done part is shown in MB even when tiny (1024 bytes
    // give "0.00 MB"), the total in its own unit. The remaining time is 3072 / 2048 = 1.5, cut to
    // 1 second.
    const DownloaderFigures figures{12.345f, 2048, 4096, 1024};
    const struct {
        int kitState;
        const char* status;  // nullptr: unchanged
        // An empty `bar` or `next` means that the state leaves the bar or the session's state
        // alone. Finished and seeding put the bar at 100 whatever the figures say, and the unknown
        // state 9 changes nothing.
        std::optional<int> bar;
        std::optional<SessionState> next;
        bool resumed;
    } table[] = {
        {DLBT_STATE_QUEUED, "已填加", {}, {}, false},
        {DLBT_STATE_CHECKING, "文件校验...进度 12.35%...", 12, {}, true},
        {DLBT_STATE_METADATA, "请求下载种子", {}, {}, false},
        {DLBT_STATE_DOWNLOADING,
         "速度：2.00 KB/s,  大小：0.00 MB/4.00 KB,  百分比：12.3%,  剩余时间：00:00:01",
         12,
         {},
         false},
        {DLBT_STATE_PAUSED, "暂停", {}, {}, false},
        {DLBT_STATE_FINISHED, "完成...", 100, SESSION_FINISHED, false},
        {DLBT_STATE_SEEDING, "完成...", 100, SESSION_FINISHED, false},
        {DLBT_STATE_ALLOCATING, "空间计算", {}, {}, false},
        {DLBT_STATE_ERROR, "失败...", {}, SESSION_FAILED, false},
        {9, nullptr, {}, {}, false},
    };
    for (const auto& row : table) {
        const KitStateDisplay display = DisplayForKitState(row.kitState, figures);
        EXPECT_EQ(display.status, row.status ? std::optional<QString>(U(row.status)) : std::nullopt)
            << row.kitState;
        // Only the position is compared; the bar's text is covered by the BarFromProgress checks.
        EXPECT_EQ(display.bar ? std::optional<int>(display.bar->position) : std::nullopt, row.bar)
            << row.kitState;
        EXPECT_EQ(display.nextState, row.next) << row.kitState;
        EXPECT_EQ(display.resumed, row.resumed) << row.kitState;
    }
}

TEST(InfoTable, StartRowsThenRefreshAndFinishThem) {
    FileTable files;
    files.list.file_count = 2;
    files.list.cur_urls[0] = QStringLiteral("http://h/one");
    // Longer than a row keeps: the address is cut to 260 characters.
    files.list.cur_urls[1] = QString(300, u'x');
    UrlInfoTable table;
    const QDateTime started = QDateTime::currentDateTime().addSecs(-300);
    // Set before InitInfoTable to show that filling the rows does not reset the start time.
    table.rows[0].started = started;
    InitInfoTable(table, files);
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.rows[0].address, QStringLiteral("http://h/one"));
    EXPECT_EQ(table.rows[1].address.size(), 260);
    for (const auto& row : {table.rows[0], table.rows[1]}) {
        EXPECT_EQ(row.state, QStringLiteral("NULL"));
        EXPECT_EQ(row.size, QStringLiteral("0"));
        EXPECT_EQ(row.downloaded, QStringLiteral("0"));
        EXPECT_EQ(row.elapsed, QStringLiteral("00:00:00"));
        EXPECT_EQ(row.speed, QStringLiteral("0KB"));
    }
    EXPECT_EQ(table.rows[0].started, started);  // left alone

    const QDateTime now = started.addSecs(300);
    // The second argument is the current time, here 200 seconds after `started`, hence 00:03:20.
    // The figures are percentage, speed, total and done.
    RefreshInfoRow(table.rows[0], now.addSecs(-100), {40.0f, 4096, 629145600, 1048576});
    EXPECT_EQ(table.rows[0].state, QStringLiteral("Downloading"));
    EXPECT_EQ(table.rows[0].elapsed, QStringLiteral("00:03:20"));
    EXPECT_EQ(table.rows[0].size, QStringLiteral("600.00 MB"));
    EXPECT_EQ(table.rows[0].downloaded, QStringLiteral("1.00 MB"));
    EXPECT_EQ(table.rows[0].speed, QStringLiteral("4.00 KB"));

    // 600 MB in 300 seconds.
    FinishInfoRow(table, 0, true, 629145600, now);
    EXPECT_EQ(table.rows[0].state, QStringLiteral("Finished"));
    EXPECT_EQ(table.rows[0].size, QStringLiteral("600.00 MB"));
    EXPECT_EQ(table.rows[0].downloaded, QStringLiteral("600.00 MB"));
    EXPECT_EQ(table.rows[0].elapsed, QStringLiteral("00:05:00"));
    // The average over the whole download replaces the last polled speed: 629145600 / 300 =
    // 2097152 bytes per second.
    EXPECT_EQ(table.rows[0].speed, QStringLiteral("2.00 MB"));

    // No downloader or a row beyond those in use: nothing; no time at all: no division by zero.
    FinishInfoRow(table, 1, false, 100, now);
    // Index 2 equals table.count, the first row not in use, so its state stays empty and does not
    // even become "NULL".
    FinishInfoRow(table, 2, true, 100, now);
    EXPECT_EQ(table.rows[1].state, QStringLiteral("NULL"));
    EXPECT_EQ(table.rows[2].state, QString());
    // With start and end equal, the elapsed time is zero and the speed comes out as the full size,
    // 2048 bytes.
    table.rows[1].started = now;
    FinishInfoRow(table, 1, true, 2048, now);
    EXPECT_EQ(table.rows[1].speed, QStringLiteral("2.00 KB"));
}

TEST(PackagePaths, FourPathsOfAnEntry) {
    // The name is what follows the address's last slash. Its ".zip" becomes ".torrent" or ".twbt"
    // in the product's folder and is dropped for the target in the save folder.
    const auto paths =
        MakePackagePaths(QStringLiteral("http://h/p/game.pak.zip"), "/t/Product", "/save");
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->archive, "/t/Product/game.pak.zip");
    EXPECT_EQ(paths->torrent, "/t/Product/game.pak.torrent");
    EXPECT_EQ(paths->resume, "/t/Product/game.pak.twbt");
    EXPECT_EQ(paths->target, "/save/game.pak");

    // Here ".zip" stands inside the name. The torrent and the target keep the ".part" after it,
    // the resume file loses it, and the save folder's trailing slash is not doubled.
    const auto odd = MakePackagePaths(QStringLiteral("http://h/x.zip.part"), "/t/a.zip", "/save/");
    ASSERT_TRUE(odd);
    // The folder's ".zip" stays: only the name is rewritten.
    EXPECT_EQ(odd->torrent, "/t/a.zip/x.torrent.part");
    EXPECT_EQ(odd->resume, "/t/a.zip/x.twbt");
    EXPECT_EQ(odd->target, "/save/x.part");

    // Without ".zip" there is nothing to replace: archive and torrent are the same path, and
    // ".twbt" is appended to the full name. The target still loses ".torrent".
    const auto plain = MakePackagePaths(QStringLiteral("http://h/plain.torrent"), "/t", "/s");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->torrent, plain->archive);
    EXPECT_EQ(plain->resume, "/t/plain.torrent.twbt");
    EXPECT_EQ(plain->target, "/s/plain");

    // A name in the system code page becomes the same name on disk.
    const auto chinese =
        MakePackagePaths(QString::fromUtf8("http://h/p/游戏.pak.zip"), "/t", "/存档");
    ASSERT_TRUE(chinese);
    // native() compares the path's raw bytes, so the name has to be UTF-8 on disk.
    EXPECT_EQ(chinese->archive.native(), "/t/游戏.pak.zip");
    EXPECT_EQ(chinese->resume.native(), "/t/游戏.pak.twbt");
    EXPECT_EQ(chinese->target.native(), "/存档/游戏.pak");
}

TEST(PackagePaths, AddressesThatNameNoFileAreRefused) {
    // Some names become unusable only once the suffix is removed: ".zip" and ".torrent" leave
    // nothing and "..zip" leaves ".". A backslash is refused too, as it could act as a separator.
    for (const char* address :
         {"no-slash.zip", "", "http://h/", "http://h/.", "http://h/..", "http://h/.zip",
          "http://h/..zip", "http://h/a\\..\\b.zip", "http://h/.torrent"}) {
        EXPECT_FALSE(MakePackagePaths(QString::fromUtf8(address), "/t", "/s")) << address;
    }
}

TEST(StartMode, TheWordBeforeTheFirstSemicolon) {
    // The deciding word ends at the first semicolon and starts after the space before it, so a
    // program path in front does no harm. The address is all that follows that semicolon, further
    // semicolons included. In "x;bin_start;y" the word is "x", and without a semicolon the start
    // is a normal one.
    const struct {
        const char* commandLine;
        StartMode mode;
        const char* address;
    } table[] = {
        {"", StartMode::Normal, ""},
        {"/opt/tw/tw-download", StartMode::Normal, ""},
        {"bin_start;http://h/new", StartMode::SelfUpdate, "http://h/new"},
        {"/opt/tw/tw-download.bin bin_start;http://h/a;b", StartMode::SelfUpdate, "http://h/a;b"},
        {"bin_start;", StartMode::SelfUpdate, ""},
        {"updateFailed;start", StartMode::UpdateFailed, ""},
        {"/x/prog updateFailed;start", StartMode::UpdateFailed, ""},
        {"something;else", StartMode::Normal, ""},
        {"bin_start updateFailed", StartMode::Normal, ""},
        {"x;bin_start;y", StartMode::Normal, ""},
    };
    for (const auto& row : table) {
        const StartOptions options = ParseStartMode(QString::fromUtf8(row.commandLine));
        EXPECT_EQ(options.mode, row.mode) << row.commandLine;
        EXPECT_EQ(options.updateAddress, QString::fromUtf8(row.address)) << row.commandLine;
    }
    // An address over 260 characters is dropped whole, unlike the information table's, which is
    // cut: half an address would name something else.
    EXPECT_EQ(ParseStartMode(QStringLiteral("bin_start;") + QString(261, u'a')).updateAddress,
              QString());
    EXPECT_EQ(
        ParseStartMode(QStringLiteral("bin_start;") + QString(260, u'a')).updateAddress.size(),
        260);
    // Arguments are joined by single spaces, the form in which ParseStartMode finds the word after
    // the program's path.
    EXPECT_EQ(CommandLineOf({QStringLiteral("/p/prog"), QStringLiteral("updateFailed;start")}),
              QStringLiteral("/p/prog updateFailed;start"));
}

}  // namespace
