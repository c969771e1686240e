/*
 * Packs small archives with WriteZip, unpacks them with ExtractArchive and checks both the
 * returned verdict and what then lies on disk. Each test works in its own scratch folder, where
 * the target sits one level inside `outside_`, so a path that climbs out by one step lands where
 * the test can see it. Tree turns a folder into a set of names, which lets one comparison catch
 * missing and surplus files alike. Accepted archives are checked for names, contents, times and
 * modes, refused ones for having left nothing behind.
 */
#include "session/ExtractArchive.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <chrono>
#include <set>

#include "ScratchFolder.h"
#include "ZipWriter.h"

namespace {

namespace fs = std::filesystem;
using session::ExtractArchive;

// Every path below a folder, as relative paths.
std::set<std::string> Tree(const fs::path& folder) {
    // The folder must exist, since the iterator throws otherwise. Sub-folders are listed as
    // entries of their own, and links to folders are listed but not entered.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(fs::relative(entry.path(), folder).string());
    }
    return paths;
}

// SetUp makes only `outside_`; the target `folder_` is left for ExtractArchive to create, which
// the empty archive's test relies on.
class Extraction : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(outside_); }

    bool Extract(const std::vector<ZipEntry>& entries) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // bool.
        EXPECT_TRUE(WriteZip(archive_, entries));
        return ExtractArchive(archive_, folder_);
    }

    // Declared first because the paths below are initialised from it, in order of declaration.
    fixtures::ScratchFolder scratch_;
    fs::path archive_ = scratch_ / "package.zip";
    fs::path outside_ = scratch_ / "outside";
    fs::path folder_ = outside_ / "temp";
};

TEST_F(Extraction, FilesAndSubFoldersWithTheirLocalTimes) {
    // Six entries give eight paths: "sub" and "sub/deeper" have no entries of their own and come
    // from the file names, with backslashes counting as separators.
    ASSERT_TRUE(Extract({{"game.torrent", "d8:announce"},
                         {"sub/a.txt", "slash"},
                         {"sub\\deeper\\b.txt", "backslash", false, 0, true},
                         {"folder/", ""},
                         {"种子.torrent", "utf8", true},
                         {"exe.bin", "unix", false, 0100755}}));
    EXPECT_EQ(Tree(folder_),
              (std::set<std::string>{"game.torrent", "sub", "sub/a.txt", "sub/deeper",
                                     "sub/deeper/b.txt", "folder", "种子.torrent", "exe.bin"}));
    EXPECT_EQ(fixtures::ReadFile(folder_ / "game.torrent"), "d8:announce");
    EXPECT_EQ(fixtures::ReadFile(folder_ / "sub/deeper/b.txt"), "backslash");
    EXPECT_EQ(fixtures::ReadFile(folder_ / "种子.torrent"), "utf8");
    // The DOS time is local time.
    const QDateTime local(QDate(2021, 3, 4), QTime(5, 6, 8));
    // The file clock's epoch is up to the library, so the time is converted to the system clock
    // before it is compared with Unix seconds. DOS times step by two seconds, hence the even 8.
    const auto written = fs::last_write_time(folder_ / "sub/a.txt");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(written).time_since_epoch())
                  .count(),
              local.toSecsSinceEpoch());
    // Written privately, whatever the archive said.
    EXPECT_EQ(fs::status(folder_ / "exe.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Extraction, EmptyArchiveSucceedsAndNonArchivesFail) {
    EXPECT_TRUE(Extract({}));
    EXPECT_TRUE(fs::is_directory(folder_));
    fixtures::WriteFile(archive_, "d8:announce9:not a zipe");
    // Called directly, as Extract would first write a proper archive over the bad one.
    EXPECT_FALSE(ExtractArchive(archive_, folder_));
    EXPECT_FALSE(ExtractArchive(scratch_ / "missing.zip", folder_));
}

// Nothing of a refused archive is written, not even its harmless entries.
TEST_F(Extraction, EntriesThatCouldWriteOutsideAreRefusedBeforeAnythingIsWritten) {
    const std::vector<ZipEntry> refused = {
        {"../escaped.txt", "x"},      {"sub/../../escaped.txt", "x"},
        {"..\\escaped.txt", "x"},     {"/tmp/absolute.txt", "x"},
        {"\\absolute.txt", "x"},      {"C:/drive.txt", "x"},
        {"C:drive.txt", "x"},         {"link", "/etc/passwd", false, 0120777},
        {"pipe", "", false, 0010644},
    };
    for (const ZipEntry& bad : refused) {
        fs::remove_all(folder_);
        fs::remove(archive_);
        EXPECT_FALSE(Extract({{"first.torrent", "harmless"}, bad})) << bad.name;
        // The target itself may exist, but it must be empty: "first.torrent" precedes the bad
        // entry and would show up here as "temp/first.torrent".
        EXPECT_EQ(Tree(outside_), (std::set<std::string>{"temp"})) << bad.name;
    }
}

TEST_F(Extraction, ExistingFilesAndLinksAreReplacedNotFollowed) {
    fs::create_directories(folder_);
    fixtures::WriteFile(outside_ / "victim", "untouched");
    fs::create_symlink(outside_ / "victim", folder_ / "game.torrent");
    fs::create_directory_symlink(outside_, folder_ / "sub");
    EXPECT_TRUE(Extract({{"game.torrent", "new"}}));
    EXPECT_FALSE(fs::is_symlink(folder_ / "game.torrent"));
    EXPECT_EQ(fixtures::ReadFile(folder_ / "game.torrent"), "new");
    EXPECT_EQ(fixtures::ReadFile(outside_ / "victim"), "untouched");
    // A folder entry may not go through a link that leads out.
    EXPECT_FALSE(Extract({{"sub/planted.txt", "x"}}));
    EXPECT_FALSE(fs::exists(outside_ / "planted.txt"));
}

TEST_F(Extraction, DamagedEntryFailsAndLeavesNoFile) {
    ASSERT_TRUE(WriteZip(archive_, {{"game.torrent", std::string(4096, 'a'), false, 0, true}}));
    std::string bytes = fixtures::ReadFile(archive_);
    // Finds the payload by its run of a's, which works only while the data lie uncompressed in the
    // archive. Offset 100 is well within the 4096 bytes, so the headers stay intact.
    const size_t data = bytes.find(std::string(64, 'a'));
    ASSERT_NE(data, std::string::npos);
    bytes[data + 100] = 'b';  // stored data no longer matches its CRC
    fixtures::WriteFile(archive_, bytes);
    EXPECT_FALSE(ExtractArchive(archive_, folder_));
    EXPECT_TRUE(Tree(folder_).empty());
}

TEST_F(Extraction, ArchivesBeyondTheLimitsAreRefused) {
    std::vector<ZipEntry> many;
    for (int i = 0; i < session::kMaxArchiveEntries; ++i) {
        many.push_back({"f" + std::to_string(i), "x"});
    }
    EXPECT_TRUE(Extract(many));
    fs::remove_all(folder_);
    fs::remove(archive_);
    many.push_back({"one-more", "x"});
    EXPECT_FALSE(Extract(many));
    EXPECT_FALSE(fs::exists(folder_ / "f0"));

    // The limit applies to the sum over the entries and is itself allowed. With a limit of 10, 5 +
    // 5 passes and 5 + 5 + 1 is refused; an odd limit would lose one to the division and the last
    // case would fit.
    const std::string half(session::kMaxArchiveBytes / 2, '\0');
    fs::remove(archive_);
    EXPECT_TRUE(Extract({{"a", half}, {"b", half}}));
    fs::remove_all(folder_);
    fs::remove(archive_);
    EXPECT_FALSE(Extract({{"a", half}, {"b", half}, {"c", "1"}}));
    EXPECT_FALSE(fs::exists(folder_ / "a"));
}

}  // namespace
