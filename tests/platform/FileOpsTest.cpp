/*
 * Exercises replacing a file and making a second name or copy of one, both within one filesystem
 * and across two. A helper looks for a second filesystem and owns a temporary folder there; where
 * there is none, the cross-filesystem parts are left out and the rest still runs. The checks look
 * at file contents and directory entries as well as at return codes, which are errno values with 0
 * for success.
 */
#include "platform/FileOps.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// A folder on another filesystem than the scratch folders, removed at the end; empty when there
// is none.
class FolderElsewhere {
  public:
    // Equal st_dev values mean both paths lie on one filesystem, where a rename would not need a
    // copy. path_ then stays empty, as it does when stat or mkdtemp fails.
    explicit FolderElsewhere(const fs::path& here) {
        struct stat ours {
        }, theirs{};
        if (::stat(here.c_str(), &ours) != 0 || ::stat("/dev/shm", &theirs) != 0 ||
            ours.st_dev == theirs.st_dev) {
            return;
        }
        // mkdtemp overwrites the six X characters in place, so the name needs a writable buffer
        // and is stored only after the call.
        std::string name = "/dev/shm/tw-platform-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr) {
            path_ = name;
        }
    }
    ~FolderElsewhere() {
        if (!path_.empty()) {
            fs::remove_all(path_);
        }
    }
    // The destructor deletes the folder, so a copy would delete it while the other object still
    // used it.
    FolderElsewhere(const FolderElsewhere&) = delete;
    FolderElsewhere& operator=(const FolderElsewhere&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Counts direct entries only, hidden ones included; a folder that cannot be opened throws.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// A replace that cannot be done keeps both files as they were, and leaves no half-made copy.
TEST(FileOps, FailedReplaceKeepsBothFiles) {
    fixtures::ScratchFolder scratch;
    const FolderElsewhere elsewhere(scratch.path());
    struct Case {
        const char* name;
        fs::path folder;
    };
    std::vector<Case> cases = {{"same filesystem", scratch / "here"}};
    if (!elsewhere.path().empty()) {
        cases.push_back({"across filesystems", elsewhere.path()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.folder);
        const fs::path from = scratch / "complete";
        fixtures::WriteFile(from, "the complete file");
        // A folder in the way of the rename.
        const fs::path to = c.folder / "target";
        fs::create_directory(to);
        fixtures::WriteFile(to / "inside", "kept");

        EXPECT_NE(platform::ReplaceFileWith(from, to), 0);

        EXPECT_EQ(fixtures::ReadFile(from), "the complete file");
        EXPECT_EQ(fixtures::ReadFile(to / "inside"), "kept");
        // Only "target" may remain: a leftover temporary copy would make the count 2.
        EXPECT_EQ(EntriesIn(c.folder), 1u);
    }
    const fs::path from = scratch / "complete";
    EXPECT_EQ(platform::ReplaceFileWith(from, scratch / "no-such-folder" / "target"), ENOENT);
    EXPECT_EQ(fixtures::ReadFile(from), "the complete file");
}

// The backup of a program: a second name, or across filesystems a copy, never over a file.
TEST(FileOps, LinkOrCopyMakesASecondFileWithTheSameBytes) {
    fixtures::ScratchFolder scratch;
    const FolderElsewhere elsewhere(scratch.path());
    const fs::path program = scratch / "program";
    fixtures::WriteFile(program, "program bytes");
    fs::permissions(program, fs::perms(0750));

    ASSERT_EQ(platform::LinkOrCopyExclusive(program, scratch / "program.bak"), 0);
    EXPECT_EQ(fixtures::ReadFile(scratch / "program.bak"), "program bytes");
    // The backup from the first call is now in the way, so the second call must report it and not
    // overwrite it.
    EXPECT_EQ(platform::LinkOrCopyExclusive(program, scratch / "program.bak"), EEXIST);
    if (!elsewhere.path().empty()) {
        const fs::path copy = elsewhere.path() / "program.bak";
        ASSERT_EQ(platform::LinkOrCopyExclusive(program, copy), 0);
        EXPECT_EQ(fixtures::ReadFile(copy), "program bytes");
        // A hard link shares the mode of its file, but a copy is a new file, so its mode has to be
        // carried over.
        EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0750));
    }
}

}  // namespace
