/*
 * Replaces a file by way of a temporary neighbour. WriteFileAtomically has the neighbour created
 * beside the target, fills it with WriteAll, syncs and closes it, renames it over the target and
 * then syncs the folder. The order matters: a rename that reached the disk before the data could
 * leave a cut-off target after a power cut. A failure up to and including the rename leaves the
 * old target in place.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <string>

#include "UniqueFd.h"

namespace platform {
namespace {

std::atomic<void (*)()> beforeRenameHook{nullptr};

}  // namespace

void SyncFolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    // A bare name such as "a.txt" has no parent path, and opening "" would fail.
    if (folder.empty()) {
        folder = ".";
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

UniqueFd CreateTemporaryIn(const std::filesystem::path& folder, std::string_view prefix,
                           std::filesystem::path& path) {
    std::string name(prefix);
    name += "XXXXXX";
    // mkostemp writes the six random characters into this buffer, so the real name can be handed
    // out only after the call.
    std::string pattern = (folder / name).native();
    UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
    path = std::move(pattern);
    return file;
}

UniqueFd CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& path) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += ".";
    return CreateTemporaryIn(folder, prefix, path);
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         unsigned mode) {
    std::filesystem::path pattern;
    UniqueFd file = CreateTemporaryBeside(target, pattern);
    if (!file) {
        return false;
    }
    // mkostemp creates the file with mode 0600; fchmod sets the wanted bits without the umask
    // taking part.
    const bool complete = ::fchmod(file.get(), static_cast<mode_t>(mode)) == 0 &&
                          WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    // Closes first in either case, since close can still report a write error.
    if (file.close() != 0 || !complete) {
        ::unlink(pattern.c_str());
        return false;
    }
    if (auto hook = beforeRenameHook.load()) {
        hook();
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

namespace testing {
void SetBeforeRenameHook(void (*hook)()) {
    beforeRenameHook = hook;
}
}  // namespace testing

}  // namespace platform
