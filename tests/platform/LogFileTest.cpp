// The append-only log file: created private, appended to, never through a symbolic link, and
// not inherited by programs started later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "platform/LogFile.h"

namespace {

// The descriptor of this process open on `path`, or -1.
int DescriptorOf(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // An entry that cannot be read gives an empty path, which simply does not match, instead
        // of throwing.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST(LogFile, CreatesAPrivateFileAndAppendsToWhatIsThere) {
    fixtures::ScratchFolder scratch;
    const auto path = scratch / "fault.log";
    {
        // The inner block destroys this object before the second one opens the file, so "second"
        // comes from a fresh open of an existing file.
        platform::LogFile log;
        ASSERT_FALSE(log.Open(path));
        EXPECT_FALSE(log.Append("first\n"));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const int fd = DescriptorOf(path);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "inherited by started programs";
    }
    platform::LogFile again;
    ASSERT_FALSE(again.Open(path));
    EXPECT_FALSE(again.Append("second\n"));
    EXPECT_EQ(fixtures::ReadFile(path), "first\nsecond\n");
}

TEST(LogFile, RefusesASymbolicLinkInItsPlace) {
    fixtures::ScratchFolder scratch;
    const auto victim = scratch / "victim";
    fixtures::WriteFile(victim, "precious\n");
    std::filesystem::create_symlink(victim, scratch / "fault.log");
    platform::LogFile log;
    EXPECT_EQ(log.Open(scratch / "fault.log"), std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(log.is_open());
    // After the refused open there is no descriptor, so appending fails instead of reaching the
    // link's target.
    EXPECT_EQ(log.Append("planted\n"), std::errc::bad_file_descriptor);
    EXPECT_EQ(fixtures::ReadFile(victim), "precious\n");
}

TEST(LogFile, MissingFolderIsAnError) {
    fixtures::ScratchFolder scratch;
    platform::LogFile log;
    EXPECT_EQ(log.Open(scratch / "none" / "fault.log"), std::errc::no_such_file_or_directory);
}

TEST(LogFile, LinesOfSeveralWritersNeverInterleave) {
    fixtures::ScratchFolder scratch;
    const auto path = scratch / "peers.log";
    constexpr int kWriters = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // `w` is captured by value because the loop goes on changing it while the threads run.
        writers.emplace_back([&, w] {
            platform::LogFile log;  // a file of its own, as another process would have
            // A fatal assertion leaves only this thread's lambda; the lines it did not write then
            // show up in the size check below.
            ASSERT_FALSE(log.Open(path));
            const std::string line = std::string(200, static_cast<char>('a' + w)) + "\n";
            for (int i = 0; i < kLines; ++i) {
                ASSERT_FALSE(log.Append(line));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const std::string text = fixtures::ReadFile(path);
    // 4 writers * 500 lines * 201 bytes (200 letters and the newline) = 402000 bytes; a lost or
    // overwritten line makes the file shorter.
    ASSERT_EQ(text.size(), static_cast<size_t>(kWriters * kLines * 201));
    for (size_t at = 0; at < text.size(); at += 201) {
        // The first byte that differs from a line's first letter must be its newline. For the line
        // starting at 201 that is position 401; a foreign letter earlier would give a smaller
        // position.
        EXPECT_EQ(text.find_first_not_of(text[at], at), at + 200) << "a mixed line at " << at;
    }
}

}  // namespace
