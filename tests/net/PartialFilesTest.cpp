/*
 * Checks which files RemoveStalePartialFiles deletes from the temporary folder and which it
 * leaves. The fixture points TMPDIR at a private scratch folder; the tests then plant files of
 * chosen names, ages and owners, run the clean-up once and look at what remains. TMPDIR has to be
 * set before a partial file is created or removed.
 */
#include "net/PartialFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RemoveStalePartialFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixtures::MakePrivateFolder(temp());
        fs::create_directory(elsewhere());
        ::setenv("TMPDIR", temp().c_str(), 1);
    }

    fs::path temp() const { return scratch_ / "tmp"; }
    fs::path elsewhere() const { return scratch_ / "elsewhere"; }

    // A file last changed `age` ago.
    fs::path Planted(const fs::path& path, std::chrono::hours age) const {
        fixtures::WriteFile(path, "bytes");
        // Writing sets the time to now, so the age can only be set after the write.
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }

    fixtures::ScratchFolder scratch_;
};

TEST_F(RemoveStalePartialFilesTest, RemovesOnlyOurOwnOldPartialFilesInTheTemporaryFolder) {
    const fs::path stale = Planted(temp() / "httpAb12Cd", 25h);
    fs::path created;
    // A file with a name from the real code is cleaned up too, which ties the names planted by
    // hand to the ones in use.
    ASSERT_EQ(CreatePartialFile(created), 0u);
    fs::last_write_time(created, fs::file_time_type::clock::now() - 48h);
    const fs::path kept[] = {
        Planted(temp() / "httpFresh1", 23h),       // not old enough
        Planted(temp() / "httpAb12C", 25h),        // not our naming: too short
        Planted(temp() / "httpAb12Cde", 25h),      // too long
        Planted(temp() / "httpAb-2Cd", 25h),       // not a random character
        Planted(temp() / "Info.ini", 25h),         // the information file's copy
        Planted(elsewhere() / "httpAb12Cd", 25h),  // outside the temporary folder
    };
    // The name and the age both fit; being a folder is what must save it.
    fs::create_directory(temp() / "httpFolder");
    fs::last_write_time(temp() / "httpFolder", fs::file_time_type::clock::now() - 25h);
    // A link named like a partial file, to an old file somewhere else: neither goes.
    const fs::path linked = Planted(elsewhere() / "precious", 25h);
    // Asking for the age through the link would give the target's 25 hours, so the link itself has
    // to be looked at.
    fs::create_symlink(linked, temp() / "httpLink12");

    RemoveStalePartialFiles();

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(created));
    for (const fs::path& path : kept) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::is_directory(temp() / "httpFolder"));
    EXPECT_TRUE(fs::is_symlink(temp() / "httpLink12"));
    EXPECT_TRUE(fs::exists(linked));
}

TEST_F(RemoveStalePartialFilesTest, LeavesAnotherUsersFileAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    // The name and the age are those of a file that would be removed; only the owner differs.
    const fs::path foreign = Planted(temp() / "httpOther1", 25h);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);

    RemoveStalePartialFiles();

    EXPECT_TRUE(fs::exists(foreign));
}

}  // namespace
