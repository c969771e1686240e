/*
 * Checks folders that only their owner may write to: opening one, making or finding a child in a
 * shared parent, and working with files inside. An opened folder object is the starting point for
 * its children, appended files, atomic replacements and temporary files, which are addressed by a
 * plain name. The tests compare modes, owners and contents on disk after each step, and confirm
 * that a refused folder is left unopened or unchanged.
 */
#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::PrivateFolder;

constexpr uid_t kOtherUser = 65534;  // nobody

// Uses lstat, so a link is reported as itself, and keeps the sticky and set-id bits.
mode_t Mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class PrivateFolderTest : public ::testing::Test {
  protected:
    // chmod follows the creation because the umask would otherwise remove bits such as those of
    // 01777.
    fs::path Folder(const std::string& name, mode_t mode) const {
        const fs::path path = scratch_ / name;
        fs::create_directory(path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    fixtures::ScratchFolder scratch_;
};

TEST_F(PrivateFolderTest, OnlyAFolderOfOursThatNobodyElseMayWritePasses) {
    PrivateFolder folder;
    EXPECT_FALSE(PrivateFolder::Open(Folder("private", 0700), folder));
    EXPECT_EQ(folder.path(), scratch_ / "private");
    // Others may read and enter the folder; only write permission for them is a reason to refuse.
    EXPECT_FALSE(PrivateFolder::Open(Folder("readable", 0755), folder));
    fs::create_directory_symlink(scratch_ / "private", scratch_ / "link");
    fixtures::WriteFile(scratch_ / "file", "");

    // The sticky bit does not make a world-writable folder acceptable. "link/" is listed beside
    // "link" because a trailing slash normally makes the system resolve the link, which would let
    // the target pass.
    const struct {
        fs::path path;
        std::errc error;
    } refused[] = {
        {Folder("shared", 01777), std::errc::permission_denied},
        {Folder("group", 0770), std::errc::permission_denied},
        {scratch_ / "link", std::errc::not_a_directory},
        {scratch_ / "link/", std::errc::not_a_directory},
        {scratch_ / "file", std::errc::not_a_directory},
        {scratch_ / "missing", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : refused) {
        PrivateFolder other;
        EXPECT_EQ(PrivateFolder::Open(c.path, other), c.error) << c.path;
        EXPECT_FALSE(other.is_open()) << c.path;
    }
}

TEST_F(PrivateFolderTest, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder another user owns";
    }
    const fs::path planted = Folder("planted", 0700);
    ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    PrivateFolder folder;
    EXPECT_EQ(PrivateFolder::Open(planted, folder), std::errc::operation_not_permitted);
    // The child already exists with mode 0700, so both ways of opening it must refuse it for its
    // owner alone.
    EXPECT_EQ(PrivateFolder::OpenChildOf(scratch_.path(), "planted", folder),
              std::errc::operation_not_permitted);
}

TEST_F(PrivateFolderTest, ChildrenAreMadePrivateInASharedParentAndCheckedWhenFound) {
    const fs::path shared = Folder("shared", 01777);
    PrivateFolder child;
    // The parent is world-writable and would itself be refused by Open, yet it is allowed as the
    // place for a private child.
    ASSERT_FALSE(PrivateFolder::OpenChildOf(shared, "mine", child));
    EXPECT_EQ(child.path(), shared / "mine");
    EXPECT_EQ(Mode(shared / "mine"), 0700u);
    ASSERT_FALSE(PrivateFolder::OpenChildOf(shared, "mine", child));  // found again

    ::chmod((shared / "mine").c_str(), 0777);
    EXPECT_EQ(PrivateFolder::OpenChildOf(shared, "mine", child), std::errc::permission_denied);
    // An existing child is checked, not repaired: tightening its mode would hide that others could
    // already have written there.
    EXPECT_EQ(Mode(shared / "mine"), 0777u);  // refused, left as it is

    PrivateFolder unique;
    ASSERT_FALSE(PrivateFolder::CreateUniqueChildOf(shared, "mine-", unique));
    const std::string name = unique.path().filename().string();
    // The prefix "mine-" has 5 characters and the generated part 6, which makes 11.
    EXPECT_TRUE(name.starts_with("mine-") && name.size() == 11) << name;
    EXPECT_EQ(Mode(unique.path()), 0700u);

    PrivateFolder nested;
    ASSERT_FALSE(unique.OpenChild("product", nested));
    EXPECT_EQ(nested.path(), unique.path() / "product");
    // A child is named by one path component; an empty name, a dot name or a slash could lead to
    // the folder itself or elsewhere.
    for (const char* unusable : {"", ".", "..", "a/b"}) {
        EXPECT_EQ(unique.OpenChild(unusable, nested), std::errc::invalid_argument) << unusable;
    }
}

// A link planted where a file is to be written leads nowhere.
TEST_F(PrivateFolderTest, FilesInsideAreNeverReachedThroughALink) {
    PrivateFolder folder;
    ASSERT_FALSE(PrivateFolder::Open(Folder("private", 0700), folder));
    const fs::path victim = scratch_ / "victim";
    fixtures::WriteFile(victim, "precious\n");
    fs::create_symlink(victim, folder.path() / "log");
    fs::create_symlink(victim, folder.path() / "dump");

    platform::UniqueFd file;
    EXPECT_EQ(folder.OpenForAppending("log", file), std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(file);
    // Replacing a name replaces the link itself, never what it points to.
    ASSERT_FALSE(folder.WriteFileAtomically("dump", "dump text"));
    EXPECT_EQ(fixtures::ReadFile(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(folder.path() / "dump"));
    EXPECT_EQ(fixtures::ReadFile(folder.path() / "dump"), "dump text");
    // The mode belongs to the newly made file, not to the victim the link pointed at.
    EXPECT_EQ(Mode(folder.path() / "dump"), 0600u);

    EXPECT_EQ(folder.OpenForAppending("../victim", file), std::errc::invalid_argument);
    EXPECT_EQ(folder.WriteFileAtomically("../victim", "x"), std::errc::invalid_argument);
    EXPECT_EQ(fixtures::ReadFile(victim), "precious\n");
}

TEST_F(PrivateFolderTest, AppendingCreatesAPrivateFileAndKeepsWhatIsThere) {
    PrivateFolder folder;
    ASSERT_FALSE(PrivateFolder::Open(Folder("private", 0700), folder));
    for (const char* line : {"one\n", "two\n"}) {
        // Closed at the end of each round, so the second line goes through a new open that must
        // keep the first. Both lines are 4 bytes long, newline included.
        platform::UniqueFd file;
        ASSERT_FALSE(folder.OpenForAppending("log", file));
        ASSERT_EQ(::write(file.get(), line, 4), 4);
    }
    EXPECT_EQ(fixtures::ReadFile(folder.path() / "log"), "one\ntwo\n");
    EXPECT_EQ(Mode(folder.path() / "log"), 0600u);

    platform::UniqueFd temporary;
    std::string name;
    ASSERT_FALSE(folder.CreateTemporary("http", temporary, name));
    // The 4 characters of "http" and 6 generated ones make 10; the chosen name is handed back
    // because the caller cannot know it beforehand.
    EXPECT_TRUE(name.starts_with("http") && name.size() == 10) << name;
    EXPECT_EQ(Mode(folder.path() / name), 0600u);
}

}  // namespace
