/*
 * Starts real child programs through platform::StartProgram and judges it by the errno value it
 * returns, by the child's exit status and by the file the child leaves. The child is the program
 * at FD_LISTER, which writes the numbers of its open descriptors to the path given as its
 * argument. A test that gets a child id back has to wait for that child before it reads the file.
 */
#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sorted, because the lister writes descriptors in the order the directory listing yields them,
// which need not be numeric.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Gives -1 both when waitpid fails and when a signal ended the child, so only a normal exit can
// compare equal to 0.
int WaitForExit(platform::ProcessId child) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessLauncher, StartedProgramInheritsNoDescriptorsButTheStandardThree) {
    fixtures::ScratchFolder scratch;
    // Open without close-on-exec, as a library might leave them.
    const int file = ::open((scratch / "open.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    int pipeEnds[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const fs::path listed = scratch / "descriptors.txt";
    platform::ProcessId child = 0;

    ASSERT_EQ(platform::StartProgram(FD_LISTER, listed.string(), &child), 0);

    EXPECT_EQ(WaitForExit(child), 0);
    EXPECT_EQ(Lines(fixtures::ReadFile(listed)), (std::vector<std::string>{"0", "1", "2"}));
    ::close(file);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(ProcessLauncher, MissingProgramAnswersWhyItCouldNotRun) {
    fixtures::ScratchFolder scratch;
    fixtures::WriteFile(scratch / "not-executable", "#!/bin/sh\n");

    EXPECT_EQ(platform::StartProgram(scratch / "missing", ""), ENOENT);
    EXPECT_EQ(platform::StartProgram(scratch / "not-executable", ""), EACCES);
}

// A program file that is still open for writing somewhere cannot be run until it is closed; the
// launcher waits a moment for that rather than failing at once.
class BusyProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(FD_LISTER, program_);
        // An open write descriptor is enough for the kernel to refuse the file with ETXTBSY;
        // nothing has to be written through it.
        writer_ = ::open(program_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer_, 0);
    }

    fixtures::ScratchFolder scratch_;
    // Declared after scratch_, since members are initialised in order of declaration and both
    // paths are built from it.
    const fs::path program_ = scratch_ / "lister";
    const std::string output_ = (scratch_ / "out.txt").string();
    int writer_ = -1;
};

TEST_F(BusyProgram, IsStartedOnceItIsClosed) {
    const int writer = writer_;
    std::thread closer([writer] {
        // The delay lets StartProgram meet the file while it is still open; the launcher's
        // patience has to outlast these 300 ms.
        std::this_thread::sleep_for(300ms);
        ::close(writer);
    });
    platform::ProcessId child = 0;

    const int started = platform::StartProgram(program_, output_, &child);

    // Joined before the assertion: ASSERT_EQ returns from the test on failure, and destroying a
    // joinable std::thread ends the whole process.
    closer.join();
    ASSERT_EQ(started, 0);
    EXPECT_EQ(WaitForExit(child), 0);
}

TEST_F(BusyProgram, OpenForWritingThroughoutCannotBeStarted) {
    EXPECT_EQ(platform::StartProgram(program_, output_), ETXTBSY);

    ::close(writer_);
}

}  // namespace
