/*
 * SyncFileData gives an empty error for a file just written and no_such_file_or_directory for a
 * path that was never created.
 */
#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "platform/DataSync.h"

namespace {

TEST(DataSync, SyncsAFileAndNamesWhatIsMissing) {
    fixtures::ScratchFolder scratch;
    fixtures::WriteFile(scratch / "data.bin", "payload");
    EXPECT_FALSE(platform::SyncFileData(scratch / "data.bin"));
    EXPECT_EQ(platform::SyncFileData(scratch / "not-made-yet.bin"),
              std::errc::no_such_file_or_directory);
}

}  // namespace
