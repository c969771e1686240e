#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputFile, CreatesAPrivateFileAndWritesAtItsEnd) {
    fixtures::ScratchFolder scratch;
    const fs::path path = scratch / "partial";
    platform::OutputFile file;

    ASSERT_FALSE(file.Open(path));
    EXPECT_FALSE(file.Append("first "));
    EXPECT_FALSE(file.Append("second"));
    int64_t size = 0;
    EXPECT_FALSE(file.Size(size));
    EXPECT_EQ(size, 12);
    EXPECT_FALSE(file.Truncate());
    EXPECT_FALSE(file.Append("afresh"));
    EXPECT_FALSE(file.Close());

    EXPECT_EQ(fixtures::ReadFile(path), "afresh");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
    ASSERT_FALSE(file.Open(path));
    EXPECT_FALSE(file.Append(", kept"));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(fixtures::ReadFile(path), "afresh, kept");
}

// What someone else planted under the name is refused and left as it is.
TEST(OutputFile, RefusesWhatWasPlantedUnderItsName) {
    fixtures::ScratchFolder scratch;
    const fs::path victim = scratch / "victim";
    fixtures::WriteFile(victim, "precious");
    fs::create_symlink(victim, scratch / "link");
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    fs::create_directory(scratch / "folder");
    struct Case {
        const char* name;
        std::errc error;
    };
    const Case cases[] = {
        {"link", std::errc::too_many_symbolic_link_levels},
        {"fifo", std::errc::no_such_device_or_address},  // not waited for: no one reads it
        {"folder", std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::OutputFile file;
        EXPECT_EQ(file.Open(scratch / c.name), std::make_error_code(c.error));
        EXPECT_FALSE(file.is_open());
    }
    EXPECT_EQ(fixtures::ReadFile(victim), "precious");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
        platform::OutputFile file;
        EXPECT_EQ(file.Open(victim), std::make_error_code(std::errc::operation_not_permitted));
        EXPECT_EQ(fixtures::ReadFile(victim), "precious");
    }
}

}  // namespace
