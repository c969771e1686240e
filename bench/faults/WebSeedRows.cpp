// Rows of bench/faults.sh about the web seed: a resume file that lost it, and a web seed that
// fails for a while and then answers well. The package has no seeding peer: the web seed is the
// only source.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FaultHttpServer.h"
#include "ProgramRun.h"
#include "ProgramTrial.h"
#include "ScratchFolder.h"
#include "TrialHome.h"

namespace {

namespace fs = std::filesystem;
using fixtures::PackageServer;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Reply = fixtures::FaultHttpServer::Reply;

// The first resume file under `folder`, if any.
std::optional<fs::path> ResumeFileIn(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".twbt") {
            return it->path();
        }
    }
    return std::nullopt;
}

// The resume data with its list of web seeds emptied, as the engine saves it once it dropped
// them; nothing when it names none.
std::optional<std::string> WithoutWebSeeds(const std::string& resume) {
    const std::string key = "8:url-listl";
    const size_t at = resume.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    size_t end = at + key.size();
    while (end < resume.size() && resume[end] != 'e') {
        const size_t colon = resume.find(':', end);
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        end = colon + 1 + std::stoul(resume.substr(end, colon - end));
    }
    if (end == at + key.size() || end >= resume.size()) {
        return std::nullopt;
    }
    return resume.substr(0, at + key.size()) + resume.substr(end);
}

}  // namespace

// A run killed after its first resume save; its resume file then names no web seed. The next
// run (into the same save folder, or on even trials a fresh one) asks the torrent's web seed from
// the start, well before the kit would put a lost one back, and finishes.
std::string ResumeWithoutWebSeed(int index, std::mt19937&) {
    fixtures::ScratchFolder scratch;
    // Slow for the first run, so that it is killed midway; full speed once the flag exists.
    const fs::path fast = scratch / "fast";
    const std::string extra =
        "location = /demo/releases/r1/data.pak { set $limit_rate 1m; if (-f " + fast.string() +
        ") { set $limit_rate 0; } }\n";
    auto options = Package(64 * kMiB, extra, 0);
    options.seeders = false;
    PackageServer server(options);
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    UseHome(scratch.path());
    const fs::path save = scratch / "save";
    auto first = std::make_unique<HeadlessProgram>(scratch.path(), Arguments(save));
    std::optional<fs::path> resume;
    fixtures::WaitUntil(
        [&] {
            resume = ResumeFileIn(scratch / "tmp");
            return (resume && first->Progress() >= 5) || !first->running();
        },
        seconds(120));
    if (!resume || !first->running()) {
        return "no resume file while the first run downloaded" + first->Tail();
    }
    first->Kill();
    first.reset();
    const auto emptied = WithoutWebSeeds(fixtures::ReadFile(*resume));
    if (!emptied) {
        return "the resume file names no web seed to take away";
    }
    fixtures::WriteFile(*resume, *emptied);
    fixtures::WriteFile(fast, "");
    // The killed run's last web-seed requests reach the server's log as it notices them gone.
    std::this_thread::sleep_for(seconds(1));

    const fs::path into = index % 2 == 0 ? scratch / "fresh" : save;
    const std::string archive = server.releasePath("data.pak.zip");
    const std::string webSeed = server.releasePath("data.pak") + " ";
    const size_t archives = server.requests(archive).size();
    const size_t seeded = server.requests(webSeed).size();
    HeadlessProgram second(scratch.path(), Arguments(into));
    std::optional<Clock::time_point> archiveAt;
    std::optional<Clock::time_point> seedAt;
    fixtures::WaitUntil(
        [&] {
            const auto now = Clock::now();
            if (!archiveAt && server.requests(archive).size() > archives) {
                archiveAt = now;
            }
            if (archiveAt && !seedAt && server.requests(webSeed).size() > seeded) {
                seedAt = now;
            }
            return seedAt || !second.running();
        },
        seconds(60));
    std::string why;
    if (!archiveAt || !seedAt) {
        why = "the web seed was not asked";
    } else if (*seedAt - *archiveAt > seconds(4)) {
        why = "the web seed was first asked " +
              std::to_string(std::chrono::duration<double>(*seedAt - *archiveAt).count()) +
              " s after the torrent came: not from the start";
    }
    std::printf(
        "    resumed into %s, the web seed asked %.1f s after the torrent came\n",
        into == save ? "the same folder" : "a fresh folder",
        archiveAt && seedAt ? std::chrono::duration<double>(*seedAt - *archiveAt).count() : -1.0);
    return Joined(why, Finished(second, server, into, seconds(240)));
}

// The web seed (behind the product server, which passes its answers on) fails its first answers
// and then answers well: 404 twice, 503 twice, a reset twice (the product server answers 502),
// or one byte a second. The download finishes.
std::string WebSeedBack(int index, std::mt19937&) {
    struct Trouble {
        const char* name;
        std::vector<Reply> failing;
    };
    const Trouble troubles[] = {
        {"404", {Reply{.status = 404}, Reply{.status = 404}}},
        {"503", {Reply{.status = 503}, Reply{.status = 503}}},
        {"reset", {Reply{.reset = true}, Reply{.reset = true}}},
        {"1 B/s", {Reply{.bytesPerSecond = 1}}},
    };
    const Trouble& trouble = troubles[(index - 1) % 4];
    fixtures::FaultHttpServer seed("", 300);
    const std::string extra =
        "location = /demo/releases/r1/data.pak { proxy_pass http://127.0.0.1:" +
        std::to_string(seed.port()) + "; proxy_buffering off; proxy_http_version 1.1; }\n";
    auto options = Package(16 * kMiB, extra, 0);
    options.seeders = false;
    PackageServer server(options);
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    std::vector<Reply> replies = trouble.failing;
    replies.push_back(Reply{});
    seed.AddResource("/demo" + server.releasePath("data.pak"),
                     fixtures::ReadFile(server.payload("data.pak")), replies);
    fixtures::ScratchFolder scratch;
    UseHome(scratch.path());
    const fs::path save = scratch / "save";
    const auto start = Clock::now();
    HeadlessProgram program(scratch.path(), Arguments(save));
    std::string why = Finished(program, server, save, seconds(240));
    const size_t asked = seed.requests().size();
    if (asked <= trouble.failing.size()) {
        why = Joined(why, "the failing answers were not all asked for");
    }
    std::printf("    web seed %s, then good: %zu requests, %.1f s\n", trouble.name, asked,
                std::chrono::duration<double>(Clock::now() - start).count());
    return why;
}
