/*
 * Checks free-space queries and single-level folder creation against the real filesystem. Each
 * test works in a scratch folder of its own and compares the answer with what the system reports
 * directly, or with an exact error code.
 */
#include "platform/DiskSpace.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "ScratchFolder.h"
#include "platform/CreateFolder.h"

namespace {

TEST(DiskSpace, VolumeFreeBytesAreTheWholeVolumesFreeBlocks) {
    fixtures::ScratchFolder scratch;
    uint64_t freeBytes = 0;
    ASSERT_FALSE(platform::VolumeFreeBytes(scratch.path(), freeBytes));
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(scratch.path().c_str(), &volume), 0);
    // The volume changes under a running machine: allow a little movement.
    const uint64_t expected = uint64_t(volume.f_bfree) * volume.f_frsize;
    // The two readings are taken one after the other, so they may differ by up to 64 MiB (64 *
    // 2^20 bytes).
    EXPECT_NEAR(double(freeBytes), double(expected), 64.0 * (1 << 20));
    // f_bavail leaves out the blocks reserved for privileged processes, so it is the lower bound
    // of f_bfree.
    EXPECT_GE(freeBytes, uint64_t(volume.f_bavail) * volume.f_frsize);
}

TEST(DiskSpace, MissingFolderIsAnError) {
    fixtures::ScratchFolder scratch;
    // A non-zero start value shows that a failed query leaves the output untouched.
    uint64_t freeBytes = 7;
    EXPECT_EQ(platform::VolumeFreeBytes(scratch / "missing", freeBytes),
              std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(freeBytes, 7u);
}

TEST(CreateFolder, OneLevelPrivateAndNeverThroughALink) {
    fixtures::ScratchFolder scratch;
    EXPECT_FALSE(platform::CreateFolder(scratch / "one"));
    EXPECT_TRUE(platform::IsFolder(scratch / "one"));
    EXPECT_EQ(std::filesystem::status(scratch / "one").permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_EQ(platform::CreateFolder(scratch / "one"),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(platform::CreateFolder(scratch / "a" / "b"),
              std::make_error_code(std::errc::no_such_file_or_directory));
    std::filesystem::create_directory_symlink(scratch / "one", scratch / "link");
    // The link leads to a real folder, so a check that followed links would answer true here.
    EXPECT_FALSE(platform::IsFolder(scratch / "link"));
}

}  // namespace
