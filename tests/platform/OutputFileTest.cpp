/*
 * Exercises a file that is opened by name, written at its end, measured, truncated and closed.
 * Calls follow the order open, use, close; the same object can then be opened again, while
 * write-back calls on a closed one report a bad descriptor. The tests also cover what may stand
 * under the name at opening, whether started programs inherit the descriptor, and whether several
 * independent writers keep their lines whole.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The descriptor of this process open on `path`, or -1.
int DescriptorOf(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST(OutputFile, CreatesAPrivateFileAndWritesAtItsEnd) {
    fixtures::ScratchFolder scratch;
    const fs::path path = scratch / "partial";
    platform::OutputFile file;

    ASSERT_FALSE(file.Open(path));
    EXPECT_FALSE(file.Append("first "));
    EXPECT_FALSE(file.Append("second"));
    int64_t size = 0;
    EXPECT_FALSE(file.Size(size));
    // "first " and "second" are 6 bytes each.
    EXPECT_EQ(size, 12);
    EXPECT_FALSE(file.Truncate());
    // After truncation the next write must land at offset 0; a kept offset of 12 would leave a gap
    // of zero bytes before "afresh".
    EXPECT_FALSE(file.Append("afresh"));
    EXPECT_FALSE(file.Close());

    EXPECT_EQ(fixtures::ReadFile(path), "afresh");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
    // Reopening must neither empty the file nor start writing at its beginning.
    ASSERT_FALSE(file.Open(path));
    EXPECT_FALSE(file.Append(", kept"));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(fixtures::ReadFile(path), "afresh, kept");
}

// Write-back of a written range is started and waited on without touching the bytes; a file
// that is not open answers the failure.
TEST(OutputFile, WritesBackARangeOfWhatItHolds) {
    fixtures::ScratchFolder scratch;
    const fs::path path = scratch / "partial";
    // Three blocks of 64 KiB and 5 bytes more, 196613 in all, so the file does not end on a block
    // boundary.
    const std::string bytes(3 * 65536 + 5, 'w');
    platform::OutputFile file;
    ASSERT_FALSE(file.Open(path));
    ASSERT_FALSE(file.Append(bytes));

    // Starts on the second block only, while the wait below covers the first two, so it also
    // includes a block whose write-back was not asked for here.
    EXPECT_FALSE(file.StartWriteBack(65536, 65536));
    EXPECT_FALSE(file.AwaitWriteBack(0, 2 * 65536));
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(fixtures::ReadFile(path) == bytes);

    EXPECT_EQ(file.StartWriteBack(0, 65536), std::errc::bad_file_descriptor);
    EXPECT_EQ(file.AwaitWriteBack(0, 65536), std::errc::bad_file_descriptor);
}

// What someone else planted under the name is refused and left as it is.
TEST(OutputFile, RefusesWhatWasPlantedUnderItsName) {
    fixtures::ScratchFolder scratch;
    const fs::path victim = scratch / "victim";
    fixtures::WriteFile(victim, "precious");
    fs::create_symlink(victim, scratch / "link");
    // A FIFO without a reader makes a blocking open for writing wait; the expected error is the
    // one a non-blocking open gives.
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
    // Only root can give a file away. Root may also write to a file of another user, so mode bits
    // would not stop this open and the refusal has to come from a check of the owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
        platform::OutputFile file;
        EXPECT_EQ(file.Open(victim), std::make_error_code(std::errc::operation_not_permitted));
        EXPECT_EQ(fixtures::ReadFile(victim), "precious");
    }
}

// A program started later never inherits the file.
TEST(OutputFile, IsNotInheritedByStartedPrograms) {
    fixtures::ScratchFolder scratch;
    const auto path = scratch / "fault.log";
    platform::OutputFile log;
    ASSERT_FALSE(log.Open(path));
    const int fd = DescriptorOf(path);
    ASSERT_GE(fd, 0);
    // The flag makes the kernel close this descriptor when the process executes another program.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(OutputFile, MissingFolderIsAnError) {
    fixtures::ScratchFolder scratch;
    platform::OutputFile log;
    EXPECT_EQ(log.Open(scratch / "none" / "fault.log"), std::errc::no_such_file_or_directory);
}

TEST(OutputFile, LinesOfSeveralWritersNeverInterleave) {
    fixtures::ScratchFolder scratch;
    const auto path = scratch / "peers.log";
    constexpr int kWriters = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // `w` is copied for each thread, as the loop variable moves on. Each thread also opens the
        // path itself, so the writers share no descriptor and no file offset.
        writers.emplace_back([&, w] {
            platform::OutputFile log;  // a file of its own, as another process would have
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
    // 4 * 500 * 201 = 402000 bytes. Writers overwriting each other would leave fewer.
    ASSERT_EQ(text.size(), static_cast<size_t>(kWriters * kLines * 201));
    for (size_t at = 0; at < text.size(); at += 201) {
        // Each 201-byte slot must hold 200 equal letters, so the first different byte is the
        // newline at at + 200.
        EXPECT_EQ(text.find_first_not_of(text[at], at), at + 200) << "a mixed line at " << at;
    }
}

}  // namespace
