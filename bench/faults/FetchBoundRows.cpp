// The row of bench/faults.sh about fetches larger than their use: the information file or the
// torrent archive's signature answered with 2 GiB.
#include <algorithm>
#include <cstdio>

#include "ProgramRun.h"
#include "ProgramTrial.h"
#include "ScratchFolder.h"
#include "TrialHome.h"

namespace {

namespace fs = std::filesystem;
using fixtures::PackageServer;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kHuge = uint64_t{2} << 30;
// Anything this large in the temporary folder is a copy of the huge answer: the information
// file's bound is 64 KiB, a signature's 4 KiB.
constexpr uint64_t kCopy = 64 << 10;

uint64_t LargestFileIn(const fs::path& folder) {
    uint64_t largest = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            largest = std::max<uint64_t>(largest, it->file_size(sizeError));
        }
    }
    return largest;
}

}  // namespace

// Odd trials: the information file is 2 GiB (a sparse file, sent at 64 MiB/s); the program ends
// with "no information" (3). Even trials: the archive's signature is; the file fails (1). Either
// way at once, each fetch asked once, and no copy of it left in the temporary folder.
std::string OverLongFetch(int index, std::mt19937&) {
    const bool information = index % 2 == 1;
    fixtures::ScratchFolder scratch;
    const fs::path huge = scratch / "huge";
    fixtures::WriteFile(huge, "");
    fs::resize_file(huge, kHuge);
    const std::string path =
        information ? "/config/DemoDownloaderInfo.ini" : "/releases/r1/data.pak.zip.minisig";
    const std::string extra =
        "location = /demo" + path + " { alias " + huge.string() + "; limit_rate 64m; }\n";
    PackageServer server(Package(16 * kMiB, extra, 0));
    if (!server.error().empty()) {
        return "product server: " + server.error();
    }
    UseHome(scratch.path());
    const auto start = Clock::now();
    HeadlessProgram program(scratch.path(), Arguments(scratch / "save"));
    uint64_t largest = 0;
    fixtures::WaitUntil(
        [&] {
            largest = std::max(largest, LargestFileIn(scratch / "tmp"));
            return largest > kCopy || !program.running();
        },
        seconds(120));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const auto status = program.Wait(seconds(10));
    std::string why;
    if (largest > kCopy) {
        why = "a copy of " + std::to_string(largest) + " bytes in the temporary folder";
    }
    const int expected = information ? 3 : 1;
    if (status != expected) {
        why = Joined(why, "exit " + (status ? std::to_string(*status) : std::string("none")) +
                              ", not " + std::to_string(expected) + program.Tail());
    }
    if (took > 30) {
        why = Joined(why, "took " + std::to_string(took) + " s");
    }
    // The version check and the session each fetch the information file once.
    const size_t asked = server.requests(path).size();
    if (asked > (information ? 2u : 1u)) {
        why = Joined(why, "asked " + std::to_string(asked) + " times");
    }
    std::printf("    2 GiB %s: ended after %.1f s, asked %zu times, largest file %lu bytes\n",
                information ? "information file" : "signature", took, asked,
                static_cast<unsigned long>(largest));
    return why;
}
