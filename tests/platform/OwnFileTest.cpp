/*
 * Checks which files may be opened, created or accepted below a folder that other users can write
 * to. The fixture builds that folder and, beside it, a victim file; the tests plant links, pipes,
 * folders and files of other owners, then expect a particular error for each. After the refusals
 * they confirm that nothing was changed or created through a link. Tests that need files of
 * another owner run only as root.
 */
#include "platform/OwnFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::CheckOwnFile;
using platform::OpenOwnFile;
using platform::UniqueFd;

constexpr uid_t kOtherUser = 65534;  // nobody
const std::string kVictimBytes = "the player's own private file\n";

// lstat describes a link itself and not its target. The mask keeps the set-id and sticky bits
// along with the permissions.
mode_t Mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A save folder shared with other users (sticky and world-writable, as /tmp is) and, outside
// it, a private file of the player's that planted links point at.
class OwnFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(shared_);
        ::chmod(shared_.c_str(), 01777);
        fixtures::WriteFile(victim_, kVictimBytes);
        ::chmod(victim_.c_str(), 0600);
    }

    // Plants a file with exactly the given mode, whatever the umask, and returns its full path.
    fs::path File(const std::string& name, const std::string& bytes, mode_t mode) const {
        const fs::path path = shared_ / name;
        fixtures::WriteFile(path, bytes);
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Every open made through this helper also checks that a descriptor comes back exactly when
    // there is no error. The file is closed on return, so callers see only the error.
    std::error_code Open(const fs::path& relative, bool create) const {
        UniqueFd file;
        auto error = OpenOwnFile(shared_, relative, create, false, file);
        EXPECT_EQ(static_cast<bool>(file), !error) << relative;
        return error;
    }

    // Must stay declared first: members are initialised in declaration order and the two paths
    // below are built from it.
    fixtures::ScratchFolder scratch_;
    fs::path shared_ = scratch_ / "shared";
    fs::path victim_ = scratch_ / "victim";
};

TEST_F(OwnFileTest, OnlyARegularFileOfTheUserThatNobodyElseMayWriteIsOpened) {
    File("own.pak", "12345", 0644);
    // Group write is accepted here because the group is the user's own; with a foreign group the
    // same mode is refused in the next test.
    File("group.pak", "12345", 0664);  // the player's own group
    File("everyone.pak", "12345", 0666);
    fs::create_symlink(victim_, shared_ / "link.pak");
    // Its target does not exist, so an open that followed the link while creating would make
    // "nowhere" outside the shared folder.
    fs::create_symlink(scratch_ / "nowhere", shared_ / "dangling.pak");
    ASSERT_EQ(::mkfifo((shared_ / "pipe.pak").c_str(), 0644), 0);
    fs::create_directory(shared_ / "folder.pak");
    fs::create_directory(scratch_ / "elsewhere");
    fs::create_directory_symlink(scratch_ / "elsewhere", shared_ / "linked");

    // Several names appear with and without `create`, since the expected error can depend on it:
    // the folder gives invalid_argument when only opened, but is_a_directory when creation is
    // asked for. Absolute paths and paths with ".." are refused as arguments.
    const struct {
        const char* relative;
        bool create;
        std::errc expected;  // {} for success
    } cases[] = {
        {"own.pak", false, {}},
        {"own.pak", true, {}},
        {"group.pak", true, {}},
        {"everyone.pak", false, std::errc::permission_denied},
        {"link.pak", false, std::errc::too_many_symbolic_link_levels},
        {"link.pak", true, std::errc::too_many_symbolic_link_levels},
        {"dangling.pak", true, std::errc::too_many_symbolic_link_levels},
        {"pipe.pak", false, std::errc::invalid_argument},
        {"pipe.pak", true, std::errc::invalid_argument},
        {"folder.pak", false, std::errc::invalid_argument},
        {"folder.pak", true, std::errc::is_a_directory},
        {"linked/new.pak", true, std::errc::not_a_directory},
        {"../victim", false, std::errc::invalid_argument},
        {"/etc/passwd", false, std::errc::invalid_argument},
        {"missing.pak", false, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.relative) + (c.create ? ", created" : ""));
        const auto started = std::chrono::steady_clock::now();
        const std::error_code error = Open(c.relative, c.create);
        if (c.expected == std::errc()) {
            EXPECT_FALSE(error) << error.message();
        } else if (c.expected == std::errc::not_a_directory) {
            // A link on the way is refused whichever way the system words it.
            EXPECT_TRUE(error == std::errc::not_a_directory ||
                        error == std::errc::too_many_symbolic_link_levels)
                << error.message();
        } else {
            EXPECT_EQ(error, c.expected) << error.message();
        }
        // Opening a pipe can block until its other end is opened, so the time limit shows that no
        // case waits.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }
    EXPECT_EQ(fixtures::ReadFile(victim_), kVictimBytes);
    // Neither dangling.pak nor linked/new.pak may have created anything at the far end of its
    // link.
    EXPECT_FALSE(fs::exists(scratch_ / "nowhere"));
    EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
}

TEST_F(OwnFileTest, FilesAndFoldersOfAnotherUserAreRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant files another user owns";
    }
    const fs::path planted = File("planted.exe", "12345", 0755);
    ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    const fs::path ownFile = File("ours.pak", "12345", 0664);
    // Owner and mode alone would pass; the write permission for a foreign group is what makes this
    // file unacceptable.
    ASSERT_EQ(::chown(ownFile.c_str(), ::geteuid(), kOtherUser), 0);  // a group not the player's
    fs::create_symlink(victim_, shared_ / "their-link.pak");
    // lchown changes the link itself; chown would follow it and give away the victim file.
    ASSERT_EQ(::lchown((shared_ / "their-link.pak").c_str(), kOtherUser, kOtherUser), 0);
    fs::create_directory(shared_ / "theirs");
    ASSERT_EQ(::chown((shared_ / "theirs").c_str(), kOtherUser, kOtherUser), 0);

    // Mode 0755 lets nobody but the owner write, so the owner is the reason for the refusal, with
    // and without `create`.
    EXPECT_EQ(Open("planted.exe", false), std::errc::operation_not_permitted);
    EXPECT_EQ(Open("planted.exe", true), std::errc::operation_not_permitted);
    EXPECT_EQ(Open("ours.pak", true), std::errc::permission_denied);
    // The system may refuse to create through another user's link in a sticky folder first.
    const auto throughLink = Open("their-link.pak", true);
    EXPECT_TRUE(throughLink == std::errc::too_many_symbolic_link_levels ||
                throughLink == std::errc::permission_denied)
        << throughLink.message();
    // Folders on the way are checked as well: one of another user stops the call before data.pak
    // is made in it.
    EXPECT_EQ(Open("theirs/data.pak", true), std::errc::operation_not_permitted);
    // The size 5 matches the planted "12345", so the error comes from the owner and not from the
    // length.
    EXPECT_EQ(CheckOwnFile(shared_, "planted.exe", 5), std::errc::operation_not_permitted);
    EXPECT_EQ(fixtures::ReadFile(victim_), kVictimBytes);
    EXPECT_FALSE(fs::exists(shared_ / "theirs" / "data.pak"));
}

// Made files and folders are never writable by others, whatever the umask lets through.
TEST_F(OwnFileTest, CreatedFilesAndFoldersAreTheUsersOwn) {
    // With an empty umask the modes below are exactly those the code asked for. The umask belongs
    // to the whole process, so it is put back before the first ASSERT, which could leave the test
    // early.
    const mode_t before = ::umask(0);
    UniqueFd data;
    UniqueFd setup;
    const auto dataError = OpenOwnFile(shared_, "Game/sub/data.pak", true, false, data);
    // The fourth argument is the only difference in kind between the two calls: with true the file
    // gets execute bits, 0775 instead of 0664.
    const auto setupError = OpenOwnFile(shared_, "Game/setup.exe", true, true, setup);
    ::umask(before);

    ASSERT_FALSE(dataError) << dataError.message();
    ASSERT_FALSE(setupError) << setupError.message();
    EXPECT_EQ(Mode(shared_ / "Game"), 0775u);
    EXPECT_EQ(Mode(shared_ / "Game/sub"), 0775u);
    EXPECT_EQ(Mode(shared_ / "Game/sub/data.pak"), 0664u);
    EXPECT_EQ(Mode(shared_ / "Game/setup.exe"), 0775u);
    EXPECT_FALSE(CheckOwnFile(shared_, "Game/sub/data.pak", 0));
    // The file was just created and is empty, so the expected size 0 matches and 1 does not.
    EXPECT_EQ(CheckOwnFile(shared_, "Game/sub/data.pak", 1), std::errc::invalid_argument);
    // The save folder itself is not made: a removed one stays removed.
    UniqueFd gone;
    // Only levels below the given root are created, as with Game and Game/sub above; the root must
    // already exist.
    EXPECT_EQ(OpenOwnFile(scratch_ / "removed", "data.pak", true, false, gone),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(scratch_ / "removed"));
}

}  // namespace
