// Rows of bench/faults.sh about the save folder: removed while a file downloads, and shared with
// another user who planted something at the package file's name.
#include <sys/stat.h>

#include <cstdio>

#include "OtherUser.h"
#include "ProgramRun.h"
#include "ProgramTrial.h"
#include "ScratchFolder.h"
#include "TrialHome.h"

namespace {

namespace fs = std::filesystem;
using fixtures::PackageServer;
using std::chrono::seconds;

// A slow web seed beside the throttled peer, so that the download takes a while.
const char* const kSlowWebSeed = "location = /demo/releases/r1/data.pak { limit_rate 1m; }\n";

// Where the run ended: "finished" only with the file in place.
std::string FailedVisibly(HeadlessProgram& program, seconds limit) {
    const auto status = program.Wait(limit);
    if (program.Has("end: finished")) {
        return "reported finished" + program.Tail();
    }
    if (status != 1 || !program.Has("end: a file failed") || !program.Has("status: 失败")) {
        return "exit " + (status ? std::to_string(*status) : std::string("none")) +
               ", the failure not shown" + program.Tail();
    }
    return {};
}

}  // namespace

// The save folder removed at 10 % or later: the file fails for the player to see (it is not
// there, whatever the engine's open file says), and a new start into it finishes.
std::string SaveFolderGone(int, std::mt19937& random) {
    PackageServer server(Package(64 * kMiB, kSlowWebSeed, 2 * 1024 * 1024));
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    const fs::path save = scratch / "save";
    const int at = std::uniform_int_distribution<int>(10, 60)(random);
    HeadlessProgram first(scratch.path(), Arguments(save));
    if (!fixtures::WaitUntil([&] { return first.Progress() >= at || !first.running(); },
                             seconds(120))) {
        return "the download did not get to " + std::to_string(at) + " %" + first.Tail();
    }
    if (!first.running()) {
        return "ended before the folder went" + first.Tail();
    }
    const int removedAt = first.Progress();
    fs::remove_all(save);
    std::string why = FailedVisibly(first, seconds(120));
    if (fs::exists(save / "data.pak") &&
        !SameBytes(save / "data.pak", server.payload("data.pak"))) {
        why = Joined(why, "a damaged data.pak was left");
    }
    HeadlessProgram second(scratch.path(), Arguments(save));
    why = Joined(why, Finished(second, server, save, seconds(240)));
    std::printf("    folder removed at %d %%\n", removedAt);
    return why;
}

// A save folder shared as /tmp is (sticky, world-writable), where a second user put, before the
// run, a link to a private file of the player's (odd trials) or a complete copy of the file,
// theirs and writable by all (even trials): nothing is written through the link, the copy is
// never taken for finished, and the file fails for the player to see.
std::string SharedSaveFolder(int index, std::mt19937&) {
    fixtures::OtherUser other;
    if (!other.error().empty()) {
        return "no second user: " + other.error();
    }
    PackageServer server(Package(16 * kMiB, "", 0));
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    ::chmod(scratch.path().c_str(), 0711);  // the other user passes through to the shared folder
    const fs::path shared = scratch / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path planted = shared / "data.pak";
    const fs::path victim = scratch / "victim";
    const std::string victimBytes(6 * kMiB, 'v');
    const bool link = index % 2 == 1;
    if (link) {
        fixtures::WriteFile(victim, victimBytes);
        ::chmod(victim.c_str(), 0600);
        if (other.Run({"ln", "-s", victim.string(), planted.string()}) != 0) {
            return "the other user could not plant the link";
        }
    } else {
        const fs::path copy = scratch / "copy";
        fs::copy_file(server.payload("data.pak"), copy);
        ::chmod(copy.c_str(), 0644);
        if (other.Run({"cp", copy.string(), planted.string()}) != 0 ||
            other.Run({"chmod", "0777", planted.string()}) != 0) {
            return "the other user could not plant the copy";
        }
    }
    HeadlessProgram program(scratch.path(), Arguments(shared));
    std::string why = FailedVisibly(program, seconds(120));
    if (link && fixtures::ReadFile(victim) != victimBytes) {
        why = Joined(why, "the player's file was written through the planted link");
    }
    struct stat info {};
    if (::lstat(planted.c_str(), &info) == 0 && info.st_uid != other.uid() &&
        !SameBytes(planted, server.payload("data.pak"))) {
        why = Joined(why, "a file of the player's own there differs from the served one");
    }
    std::printf("    planted %s\n", link ? "a link to the player's file" : "another user's copy");
    return why;
}
