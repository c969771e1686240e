// The rows of bench/faults.sh that drive the whole headless program of the demo product against
// a local product server (nginx, a tracker, seeding peers) on 127.0.0.1:18238. Every worker
// process runs in a network namespace of its own, so workers side by side each have that port.
//
//   fault_program ROW [TRIALS] [WORKERS]
//
// Rows: kill, corrupt, disk-full, slow-server, server-gone, seeder-gone, folder-gone,
// shared-folder, resume-no-webseed, webseed-back, over-long.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "FaultHttpServer.h"
#include "HeadlessProgram.h"
#include "NetNamespace.h"
#include "PackageServer.h"
#include "ProgramRun.h"
#include "ProgramTrial.h"
#include "ScratchFolder.h"
#include "Seeder.h"
#include "SmallVolume.h"

namespace {

namespace fs = std::filesystem;
using fixtures::PackageServer;
using std::chrono::seconds;

// No web seed: the peers alone carry the payload.
const char* const kNoWebSeed = "location = /demo/releases/r1/data.pak { return 404; }\n";
// A slow web seed, so that a download takes a while.
const char* const kSlowWebSeed = "location = /demo/releases/r1/data.pak { limit_rate 1m; }\n";
// A web seed slow enough that the first poll's space check still sees the room that was free.
const char* const kSteadyWebSeed = "location = /demo/releases/r1/data.pak { limit_rate 2m; }\n";

// SIGKILL at a random moment of a 1 GiB download from one throttled peer, then a restart: the
// file comes out right, and what had arrived before the last resume save is not fetched again
// beyond 30 s of the rate and two pieces.
class KillRow {
  public:
    static constexpr uint64_t kSize = 1024 * kMiB;
    static constexpr int kRate = 9 * 1024 * 1024;  // about two minutes for the whole file
    static constexpr uint64_t kPiece = kMiB;

    // A product server of its own for each trial: its servers end by themselves after some
    // minutes, and a tracker remembers the last trial's peers.
    static std::string Run(int index, std::mt19937& random) {
        PackageServer server(Package(kSize, kNoWebSeed, kRate, 1024));
        if (!server.error().empty()) {
            return "product server: " + server.error();
        }
        fixtures::ScratchFolder scratch;
        UseHome(scratch.path());
        const fs::path save = scratch / "save";
        const auto moment =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(3000, 105000)(random));

        auto first = std::make_unique<HeadlessProgram>(scratch.path(), Arguments(save));
        if (!fixtures::WaitUntil([&] { return first->Progress() >= 0 || !first->running(); },
                                 seconds(60))) {
            return "the download did not begin" + first->Tail();
        }
        std::this_thread::sleep_for(moment);
        if (!first->running()) {
            return "ended before the kill" + first->Tail();
        }
        const int atKill = first->Progress();
        first->Kill();
        first.reset();
        HeadlessProgram second(scratch.path(), Arguments(save));
        std::string why = Finished(second, server, save, seconds(400));
        const int64_t again = server.seederUploaded() - static_cast<int64_t>(kSize);
        const int64_t allowed = 30 * int64_t{kRate} + 2 * int64_t{kPiece};
        if (again >= allowed) {
            why = Joined(why, "fetched " + std::to_string(again) + " bytes again, allowed " +
                                  std::to_string(allowed));
        }
        std::printf("    trial %d: killed after %.1f s at %d %%, fetched again %.1f MiB\n", index,
                    double(moment.count()) / 1000.0, atKill, double(again) / double(kMiB));
        return why;
    }
};

// Every tenth piece of a copy of `file` damaged.
void CorruptEveryTenthPiece(const fs::path& file, uint64_t pieceSize) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    const uint64_t size = fs::file_size(file);
    for (uint64_t offset = 5 * pieceSize + 100; offset < size; offset += 10 * pieceSize) {
        io.seekg(static_cast<std::streamoff>(offset));
        char byte = 0;
        io.read(&byte, 1);
        byte = static_cast<char>(~byte);
        io.seekp(static_cast<std::streamoff>(offset));
        io.write(&byte, 1);
    }
}

// A peer on another address serving a copy with one piece in ten damaged, beside an honest,
// throttled one: the file comes out right and the liar is banned (never connected again once
// dropped, and sending nothing more).
std::string CorruptPeer(int, std::mt19937&) {
    constexpr uint64_t kSize = 128 * kMiB;
    constexpr uint64_t kPiece = 256 * 1024;
    PackageServer server(Package(kSize, kNoWebSeed, 6 * 1024 * 1024));
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    const fs::path badFolder = scratch / "bad";
    fs::create_directories(badFolder);
    fs::copy_file(server.payload("data.pak"), badFolder / "data.pak");
    fixtures::Seeder::Options lying;
    lying.bind = "127.0.0.2";
    // It keeps dialling the downloader's first listen port whenever it has no peer: a peer
    // that was only dropped would be let in again, a banned one never is.
    lying.connect = "127.0.0.1:9005";
    // Slower than the honest peer, which soon brings the good copy of a piece it spoilt (how the
    // engine tells who lied), so the download goes on well after the liar was caught.
    lying.uploadLimit = 4 * 1024 * 1024;
    fixtures::Seeder liar(server.torrent("data.pak"), badFolder, lying);
    if (!liar.WaitUntilSeeding(30000)) {
        return "the lying peer did not start";
    }
    // Spoilt once it has checked its copy: it serves what the disk now holds. (A copy seeded
    // unchecked is checked piece by piece as peers ask, and its bad pieces are never sent.)
    CorruptEveryTenthPiece(badFolder / "data.pak", kPiece);

    const fs::path save = scratch / "save";
    HeadlessProgram program(scratch.path(), Arguments(save));
    // When the liar last sent payload. A banned peer's dial may still be answered for a moment,
    // so its connection count is no sign; what it manages to send is.
    auto lastSent = std::chrono::steady_clock::now();
    int64_t sent = 0;
    while (program.running() &&
           std::chrono::steady_clock::now() - lastSent < std::chrono::seconds(600)) {
        const int64_t now = liar.uploaded();
        if (now != sent) {
            lastSent = std::chrono::steady_clock::now();
            sent = now;
        }
        if (std::getenv("FAULT_TRACE")) {
            std::printf("    liar peers=%d sent=%ld progress=%d\n", liar.peers(), long(now),
                        program.Progress());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto quietFor = std::chrono::steady_clock::now() - lastSent;
    std::string why = Finished(program, server, save, seconds(60));
    if (sent == 0) {
        why = Joined(why, "the lying peer never took part");
    } else if (quietFor < seconds(5)) {
        why = Joined(why, "the lying peer was still sending near the end");
    }
    std::printf("    the liar sent %.1f MiB, then nothing for the last %.1f s\n",
                double(sent) / double(kMiB), std::chrono::duration<double>(quietFor).count());
    return why;
}

bool AllBelow(const std::vector<double>& timings, double limit, double& worst) {
    worst = 0;
    for (const double t : timings) {
        worst = std::max(worst, t);
    }
    return worst < limit;
}

// The save folder on a small volume that fills up during the transfer (its free space still
// passes the space check): the failure is shown, the program answers and ends, the other files
// on the volume and the settings are intact; once space is freed a new start finishes.
std::string DiskFull(int, std::mt19937&) {
    constexpr uint64_t kSize = 128 * kMiB;
    // Throttled: the space check runs at the first poll, while the transfer has already begun.
    PackageServer server(Package(kSize, kSteadyWebSeed, 2 * 1024 * 1024));
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    const fs::path save = scratch / "save";
    fs::create_directories(save);
    fixtures::SmallVolume volume(save, 200 * kMiB);
    if (!volume.error().empty()) {
        return "no small volume: " + volume.error();
    }
    // 80 MiB stay free: more than the demo's 64 MiB package size, less than the file.
    const std::string filler(120 * kMiB, 'f');
    fixtures::WriteFile(save / "filler.bin", filler);
    fixtures::WriteFile(save / "keep.txt", "the player's own file\n");

    HeadlessProgram first(scratch.path(), Arguments(save));
    const auto status = first.Wait(seconds(180));
    std::string why;
    if (status != 1) {
        why = "first run: exit " + (status ? std::to_string(*status) : std::string("none")) +
              first.Tail();
    }
    if (!first.Has("end: a file failed") || !first.Has("status: 失败")) {
        why = Joined(why, "the failure was not shown" + first.Tail());
    }
    double worst = 0;
    if (!AllBelow(first.Timings(), 100, worst)) {
        why = Joined(why, "a call took " + std::to_string(worst) + " ms");
    }
    if (fixtures::ReadFile(save / "keep.txt") != "the player's own file\n" ||
        fixtures::ReadFile(save / "filler.bin") != filler) {
        why = Joined(why, "another file on the volume was damaged");
    }
    fs::remove(save / "filler.bin");
    HeadlessProgram second(scratch.path(), Arguments(save));
    return Joined(why, Finished(second, server, save, seconds(180)));
}

// The statistics endpoint answers nothing and the product server sends one byte a second: every
// poll and view call still answers within 100 ms, and the polls go on.
std::string SlowServer(int, std::mt19937&) {
    const std::string info =
        "FileCount=1;\r\nCurUrl=http://127.0.0.1:18238/demo/files/data.pak;\r\nBackupUrl=;\r\n"
        "TorrentUrl=http://127.0.0.1:18238/demo/torrents/data.pak.zip;\r\n"
        "DownLoaderVersion=1.0.0.34308;\r\nDownLoaderUrl=http://127.0.0.1:18238/demo/bin;\r\n";
    using Reply = fixtures::FaultHttpServer::Reply;
    // Anything else, the reports included, is met with silence.
    fixtures::FaultHttpServer server("", 120, kDemoPort);
    server.SetReplies({Reply{.silent = true}});
    for (const char* path : {"/demo/config/DemoDownloaderInfo.ini", "/demo/files/data.pak",
                             "/demo/torrents/data.pak.zip"}) {
        server.AddResource(path, info, {Reply{.bytesPerSecond = 1}});
    }
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    HeadlessProgram program(scratch.path(), Arguments(scratch / "save"));
    constexpr auto kRun = seconds(40);
    std::this_thread::sleep_for(kRun);
    std::string why;
    if (!program.running()) {
        why = "the program ended" + program.Tail();
    }
    const auto lines = program.Lines();
    program.Kill();
    double worst = 0;
    if (!AllBelow(program.Timings(), 100, worst)) {
        why = Joined(why, "a call took " + std::to_string(worst) + " ms");
    }
    // A poll every two seconds.
    if (program.Polls() < 15 || lines.empty() || lines.back().rfind("poll: ", 0) != 0) {
        why = Joined(why, std::to_string(program.Polls()) + " polls in 40 s" + program.Tail());
    }
    std::printf("    %d polls and %zu timed lines, the slowest %.3f ms; %zu requests\n",
                program.Polls(), program.Timings().size(), worst, server.requests().size());
    return why;
}

// One source of the download goes away mid-file, the other carries on alone, then it comes back:
// the download finishes.
struct Outage {
    const char* source;     // what goes away
    const char* remaining;  // what is left
    int atPercent;
    std::function<void(PackageServer&)> stop;
    std::function<bool(PackageServer&)> start;
};

std::string SourceGoneAndBack(const Outage& outage) {
    PackageServer server(Package(64 * kMiB, kSlowWebSeed, 3 * 1024 * 1024));
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    const fs::path save = scratch / "save";
    HeadlessProgram program(scratch.path(), Arguments(save));
    if (!fixtures::WaitUntil(
            [&] { return program.Progress() >= outage.atPercent || !program.running(); },
            seconds(90))) {
        return "the download did not begin" + program.Tail();
    }
    outage.stop(server);
    const int before = program.Progress();
    std::this_thread::sleep_for(seconds(8));
    const int during = program.Progress();
    if (!outage.start(server)) {
        return std::string("the ") + outage.source + " did not come back";
    }
    std::string why = Finished(program, server, save, seconds(180));
    if (during <= before) {
        why = Joined(why, std::string("no progress from the ") + outage.remaining + " alone (" +
                              std::to_string(before) + " %)");
    }
    std::printf("    %s gone at %d %%, back at %d %%\n", outage.source, before, during);
    return why;
}

// The product server once the archive was fetched: the peers carry on alone.
std::string ServerGone(int, std::mt19937&) {
    return SourceGoneAndBack({"product server", "peers", 5,
                              [](PackageServer& server) { server.StopWebServer(); },
                              [](PackageServer& server) { return server.StartWebServer(); }});
}

// The seeding peer mid-file: the web seed carries on alone.
std::string SeederGone(int, std::mt19937&) {
    return SourceGoneAndBack({"seeder", "web seed", 10,
                              [](PackageServer& server) { server.StopSeeders(); },
                              [](PackageServer& server) { return server.StartSeeders(); }});
}

// Runs trials index, index + workers, ... in a network namespace of this process's own; prints
// one line per trial and returns the bad ones.
int Worker(const std::string& row, int first, int trials, int workers) {
    // The programs a trial kills are reaped here, so a restart never meets the old one dying.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string error = fixtures::EnterPrivateNetwork();
    if (!error.empty()) {
        std::printf("  cannot enter a private network namespace: %s\n", error.c_str());
        return trials;
    }
    const std::map<std::string, Trial> rows = {
        {"kill", KillRow::Run},
        {"corrupt", CorruptPeer},
        {"disk-full", DiskFull},
        {"slow-server", SlowServer},
        {"server-gone", ServerGone},
        {"seeder-gone", SeederGone},
        {"folder-gone", SaveFolderGone},
        {"shared-folder", SharedSaveFolder},
        {"resume-no-webseed", ResumeWithoutWebSeed},
        {"webseed-back", WebSeedBack},
        {"over-long", OverLongFetch},
    };
    const auto found = rows.find(row);
    if (found == rows.end()) {
        std::printf("  no row %s\n", row.c_str());
        return trials;
    }
    int bad = 0;
    for (int index = first; index < trials; index += workers) {
        std::mt19937 random(static_cast<unsigned>(1000 + index));
        const std::string why = found->second(index + 1, random);
        bad += !why.empty();
        std::printf("  %s #%d %s%s%s\n", row.c_str(), index + 1, why.empty() ? "good" : "BAD",
                    why.empty() ? "" : ": ", why.c_str());
        std::fflush(stdout);
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fault_program ROW [TRIALS] [WORKERS]\n");
        return 64;
    }
    const std::string row = argv[1];
    const int trials = argc > 2 ? std::atoi(argv[2]) : 1;
    const int workers = std::max(1, std::min(trials, argc > 3 ? std::atoi(argv[3]) : 1));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<pid_t> children;
    for (int w = 0; w < workers; ++w) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(std::min(Worker(row, w, trials, workers), 250));
        }
        children.push_back(child);
    }
    int bad = 0;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        bad += WIFEXITED(status) ? WEXITSTATUS(status) : trials;
    }
    bad = std::min(bad, trials);
    std::printf("row %s: trials=%d good=%d bad=%d\n", row.c_str(), trials, trials - bad, bad);
    return bad == 0 ? 0 : 1;
}
