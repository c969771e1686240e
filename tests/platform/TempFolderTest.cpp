/*
 * Checks which temporary, product and runtime folders are chosen when the folder named by the
 * environment is private, is open to other users, or already holds something planted under the
 * expected name. The fixture supplies two fresh folders for each test: one that serves as TMPDIR
 * and one apart from it, mostly for the targets of planted links. A test arranges the folders
 * first and only then asks platform for a path, because asking also creates what is needed.
 * Results are judged by path, mode and owner, and by whether the planted files and link targets
 * stayed as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchFolder.h"
#include "platform/KitPaths.h"
#include "platform/UserPaths.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody
const std::string kProduct = "ZAVUVODuvuvivudu";

// Uses lstat so that a link is described by itself and not by its target. The zeroed struct makes
// a path that does not exist read as mode 0, which no test here expects.
mode_t Mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Keeps the set-id and sticky bits along with the permissions, so a comparison with 0700 also
    // fails when one of those is set.
    return info.st_mode & 07777;
}

uid_t Owner(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_uid;
}

// Lists one level only and shows a link under its own name; sorted, as directory order is
// unspecified.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// $TMPDIR points at a folder of the test's; the product name is the shipped one.
class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetProductName(kProduct);
        UseTmpdir(base_.path(), 01777);  // shared, like /tmp
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    // Sets the mode with chmod because the umask does not reduce it, so 01777 arrives in full,
    // sticky bit included.
    void UseTmpdir(const fs::path& folder, mode_t mode) {
        ::chmod(folder.c_str(), mode);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // The name expected inside a shared TMPDIR: for effective user id 1000 it is tw-1000 under
    // base_.
    fs::path OwnName() const { return base_ / ("tw-" + std::to_string(::geteuid())); }

    fixtures::ScratchFolder base_;
    fixtures::ScratchFolder outside_;
};

TEST_F(TempFolderTest, PrivateTmpdirIsUsedAsItIs) {
    UseTmpdir(base_.path(), 0700);
    // TempFolder ends in a slash and ProductTempFolder does not, so only the first can have a file
    // name appended directly.
    EXPECT_EQ(platform::TempFolder(), base_.path().string() + "/");
    EXPECT_EQ(platform::ProductTempFolder(), (base_ / kProduct).string());
    EXPECT_EQ(Mode(base_ / kProduct), 0700u);
}

// A shared folder gets one of our own inside, so nothing another user planted there is read as
// ours (a fixed-name copy of the information file, for one).
TEST_F(TempFolderTest, SharedTmpdirGetsAFolderOfOursInside) {
    fixtures::WriteFile(base_ / "Info.ini", "planted");
    const std::string temp = platform::TempFolder();
    EXPECT_EQ(temp, OwnName().string() + "/");
    EXPECT_EQ(Mode(OwnName()), 0700u);
    EXPECT_FALSE(fs::exists(temp + "Info.ini"));
    EXPECT_EQ(platform::ProductTempFolder(), (OwnName() / kProduct).string());
    // The name is taken by now, by the folder the first call made; that one has to be accepted
    // again and not replaced.
    EXPECT_EQ(platform::TempFolder(), temp);

    ::unsetenv("TMPDIR");  // then /tmp, which is shared too
    // The answer follows the current environment and is not fixed by the first call.
    EXPECT_EQ(platform::TempFolder(), "/tmp/tw-" + std::to_string(::geteuid()) + "/");
}

// Another user got there first: a folder of our name, open to everyone, whose product folder
// holds the fault log as a link to a file only we may write.
TEST_F(TempFolderTest, PlantedFolderIsNeverWrittenInto) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a folder as another user";
    }
    const fs::path planted = OwnName();
    fs::create_directories(planted / kProduct);
    const fs::path victim = outside_ / "victim";
    fixtures::WriteFile(victim, "precious\n");
    fs::create_symlink(victim, planted / kProduct / "dlbtlog.dlbt");
    for (const fs::path& path : {planted, planted / kProduct}) {
        ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
        ::chmod(path.c_str(), 0777);
    }

    fixtures::LogCapture log;
    const std::string temp = platform::TempFolder();
    // The fallback keeps the refused name and adds to it: as root, whose id is 0, it begins with
    // tw-0- and the rest is left open here.
    EXPECT_TRUE(temp.starts_with(planted.string() + "-")) << temp;
    EXPECT_EQ(Owner(temp), ::geteuid());
    EXPECT_EQ(Mode(temp), 0700u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("E:Folder \"" + planted.string() + "\" refused ("))
        << log.lines()[0];
    EXPECT_EQ(platform::TempFolder(), temp);  // the same one for the whole process

    // The kit's files still work, in the folder of our own.
    EXPECT_FALSE(platform::AppendToFaultLog("fault line\n"));
    EXPECT_FALSE(platform::WriteCrashDump("Mon Jan  1 00.00.00 2024 ", "dump"));
    EXPECT_EQ(platform::FaultLogPath(), fs::path(temp) / kProduct / "dlbtlog.dlbt");
    EXPECT_EQ(fixtures::ReadFile(platform::FaultLogPath()), "fault line\n");
    EXPECT_EQ(fixtures::ReadFile(platform::CrashDumpPath("Mon Jan  1 00.00.00 2024 ")), "dump");

    // A fault log written through the planted link would have changed the victim, and a crash dump
    // written into the planted folder would show up as a second entry below.
    EXPECT_EQ(fixtures::ReadFile(victim), "precious\n");
    EXPECT_EQ(Entries(planted), std::vector<std::string>{kProduct});
    EXPECT_EQ(Entries(planted / kProduct), std::vector<std::string>{"dlbtlog.dlbt"});
}

TEST_F(TempFolderTest, FolderOfOursOpenToOthersOrALinkIsReplaced) {
    fs::create_directory(OwnName());
    ::chmod(OwnName().c_str(), 0777);
    // The owner is right here and only the mode 0777 is wrong, so a check of ownership alone would
    // not be enough.
    const std::string temp = platform::TempFolder();
    EXPECT_TRUE(temp.starts_with(OwnName().string() + "-")) << temp;

    // A link in its place, even to a private folder of ours, is not followed.
    fixtures::ScratchFolder otherBase;
    // A fresh base, so that the fallback already chosen under the first one plays no part in the
    // answer.
    UseTmpdir(otherBase.path(), 01777);
    const fs::path own = otherBase / ("tw-" + std::to_string(::geteuid()));
    fs::create_directory_symlink(outside_.path(), own);
    const std::string other = platform::TempFolder();
    EXPECT_TRUE(other.starts_with(own.string() + "-")) << other;
    EXPECT_TRUE(fs::is_empty(outside_.path()));
}

TEST_F(TempFolderTest, ProductFolderPlantedAsALinkIsReplaced) {
    // With a private TMPDIR the temporary folder itself is accepted, which leaves the link one
    // level down as the only thing to refuse.
    UseTmpdir(base_.path(), 0700);
    fs::create_directory_symlink(outside_.path(), base_ / kProduct);
    fixtures::LogCapture log;
    const std::string product = platform::ProductTempFolder();
    EXPECT_TRUE(product.starts_with((base_ / kProduct).string() + "-")) << product;
    EXPECT_EQ(Mode(product), 0700u);
    EXPECT_EQ(log.lines().size(), 1u);

    EXPECT_FALSE(platform::AppendToFaultLog("fault line\n"));
    EXPECT_EQ(fixtures::ReadFile(fs::path(product) / "dlbtlog.dlbt"), "fault line\n");
    EXPECT_TRUE(fs::is_empty(outside_.path()));
}

TEST_F(TempFolderTest, FaultLogPlantedAsALinkIsNotFollowed) {
    UseTmpdir(base_.path(), 0700);
    const fs::path victim = outside_ / "victim";
    fixtures::WriteFile(victim, "precious\n");
    // Asking for the product folder creates it, so the link can be placed inside a folder that is
    // itself in order.
    fs::create_symlink(victim, fs::path(platform::ProductTempFolder()) / "dlbtlog.dlbt");
    // This is ELOOP, the error open gives for a link in the last component under O_NOFOLLOW.
    EXPECT_EQ(platform::AppendToFaultLog("fault line\n"), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(fixtures::ReadFile(victim), "precious\n");
    // The stamp becomes part of the dump's file name, so one that contains path separators is
    // refused as an argument.
    EXPECT_EQ(platform::WriteCrashDump("a/../../victim", "dump"), std::errc::invalid_argument);
    EXPECT_EQ(fixtures::ReadFile(victim), "precious\n");
}

TEST_F(TempFolderTest, RuntimeFolderMustBePrivateToo) {
    ::setenv("XDG_RUNTIME_DIR", outside_.path().c_str(), 1);
    EXPECT_EQ(platform::RuntimeFolder(), outside_.path());
    ::chmod(outside_.path().c_str(), 0777);
    // TMPDIR is still the shared base_, so the replacement lies in the tw- folder made inside it,
    // under the name runtime.
    EXPECT_EQ(platform::RuntimeFolder(), OwnName() / "runtime");
    EXPECT_EQ(Mode(OwnName() / "runtime"), 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
