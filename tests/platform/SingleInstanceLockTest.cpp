/*
 * Checks a named lock that lasts as long as its SingleInstanceLock object, both between objects of
 * one process and between processes. The fixture first points XDG_RUNTIME_DIR at a fresh folder,
 * where the lock files are expected. Each attempt is judged by outcome(): Acquired, HeldElsewhere,
 * or Unavailable together with an error.
 */
#include "platform/SingleInstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ScratchFolder.h"

namespace {

using platform::SingleInstanceLock;
using Outcome = SingleInstanceLock::Outcome;

class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(runtime_);
        // create_directories leaves the mode to the umask, so the folder is narrowed to 0700 here.
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    fixtures::ScratchFolder scratch_;
    std::filesystem::path runtime_ = scratch_ / "runtime";
};

TEST_F(SingleInstance, SecondHolderIsRefusedUntilTheFirstGoes) {
    {
        const SingleInstanceLock first("Product_Mutex");
        ASSERT_EQ(first.outcome(), Outcome::Acquired) << first.error().message();
        EXPECT_EQ(first.path(), runtime_ / "Product_Mutex.lock");
        // A second object in the same process is refused as well, which plain fcntl record locks
        // would not give by themselves.
        const SingleInstanceLock second("Product_Mutex");
        EXPECT_EQ(second.outcome(), Outcome::HeldElsewhere);
        const SingleInstanceLock other("Other_Mutex");
        EXPECT_EQ(other.outcome(), Outcome::Acquired);
    }
    const SingleInstanceLock again("Product_Mutex");
    EXPECT_EQ(again.outcome(), Outcome::Acquired);
}

// The kernel frees the lock of a process that dies without cleaning up.
TEST_F(SingleInstance, KilledHolderFreesTheLock) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const SingleInstanceLock held("Product_Mutex");
        const char answer = held.outcome() == Outcome::Acquired ? 'y' : 'n';
        [[maybe_unused]] const ssize_t sent = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // Blocks until the child has tried the lock, so the check below cannot run ahead of it.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    // The temporary is destroyed at the end of the statement and so cannot get in the way of the
    // later attempt.
    EXPECT_EQ(SingleInstanceLock("Product_Mutex").outcome(), Outcome::HeldElsewhere);
    ::kill(child, SIGKILL);
    // kill only sends the signal; the wait makes sure that the child and its descriptors are gone
    // before the lock is tried again.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(SingleInstanceLock("Product_Mutex").outcome(), Outcome::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SingleInstance, NamesCannotLeaveTheFolderOrFollowALink) {
    // With each dot as %2E and each slash as %2F, the result is a single path component that
    // cannot climb.
    EXPECT_EQ(SingleInstanceLock::FileNameFor("../x/y"), "%2E%2E%2Fx%2Fy.lock");
    // Encoded byte by byte: the one character is E5 AE 8B in UTF-8.
    EXPECT_EQ(SingleInstanceLock::FileNameFor("宋"), "%E5%AE%8B.lock");
    const SingleInstanceLock climbing("../escape");
    EXPECT_EQ(climbing.path().parent_path(), runtime_);

    fixtures::WriteFile(scratch_ / "elsewhere", "");
    std::filesystem::create_symlink(scratch_ / "elsewhere", runtime_ / "Planted.lock");
    const SingleInstanceLock planted("Planted");
    // A link under the lock's name is reported apart from HeldElsewhere, so it is not mistaken for
    // a running instance.
    EXPECT_EQ(planted.outcome(), Outcome::Unavailable);
    EXPECT_TRUE(planted.error());
}

TEST_F(SingleInstance, ChildrenDoNotInheritIt) {
    const SingleInstanceLock held("Product_Mutex");
    ASSERT_EQ(held.outcome(), Outcome::Acquired);
    // A program started by the holder (an installer, the self-update copy) must not keep the
    // lock after the holder is gone: the descriptor is closed on exec.
    const std::string command = "ls -l /proc/self/fd | grep -c Product_Mutex.lock";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char count[16] = {};
    // grep -c prints 0 when nothing matches, so there is a line to read in either case.
    ASSERT_NE(std::fgets(count, sizeof count, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(std::atoi(count), 0);
}

}  // namespace
