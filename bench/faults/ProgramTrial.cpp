/*
 * Holds the common setup and verdict of the whole-program trials: the program's arguments, the
 * served package's options, and the check of a finished run. Reasons are plain strings where empty
 * means success, so a trial can gather several with Joined() and return the result as its verdict.
 */
#include "ProgramTrial.h"

#include "TrialHome.h"

namespace fs = std::filesystem;

std::vector<std::string> Arguments(const fs::path& save) {
    return {"--save-folder", save.string(), "--timings", "--fetch-attempts", "3",
            "--fetch-pause", "500"};
}

fixtures::PackageServer::Options Package(uint64_t size, std::string extra, int seederLimit,
                                         int pieceKiB) {
    fixtures::PackageServer::Options options;
    options.files = {{"data.pak", size}};
    options.port = kDemoPort;
    options.prefix = "/demo";
    options.infoName = "DemoDownloaderInfo.ini";
    options.seederUploadLimit = seederLimit;
    options.nginxExtra = std::move(extra);
    options.releaseArguments = {"--piece-kib", std::to_string(pieceKiB)};
    return options;
}

std::string Joined(const std::string& a, const std::string& b) {
    // The separator appears only between two reasons, so joining onto an empty one adds no stray
    // "; ".
    return a.empty() ? b : b.empty() ? a : a + "; " + b;
}

std::string Finished(HeadlessProgram& program, const fixtures::PackageServer& server,
                     const fs::path& save, std::chrono::seconds limit) {
    const auto status = program.Wait(limit);
    // An empty optional also differs from 0, so a hung or killed run fails here before the files
    // are compared.
    if (status != 0) {
        return "exit " + (status ? std::to_string(*status) : std::string("none (hung or killed)")) +
               program.Tail();
    }
    if (!SameBytes(save / "data.pak", server.payload("data.pak"))) {
        return "the downloaded file differs from the served one";
    }
    return {};
}
