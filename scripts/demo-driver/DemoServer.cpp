#include "DemoServer.h"

#include <sstream>

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "/demo";

std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// What nginx serves besides the tree: the statistics endpoint, the web seeds at the demo's rate
// and, for the update, the newer program's information file and the program itself.
std::string Locations(const DemoPackage& package, const DemoServer::Options& options) {
    std::ostringstream config;
    config << "location = " << kPrefix << "/log.php { return 200; }\n";
    if (options.rate > 0) {
        config << "location " << kPrefix << "/files/ { limit_rate " << options.rate << "; }\n";
    }
    if (options.update) {
        config << "location = " << kPrefix << "/config/" << kInfoName << " { alias "
               << Quoted(package.tree() / "config" / kUpdateInfoName) << "; }\n"
               << "location = " << kPrefix << "/config/" << kInfoName << ".minisig { alias "
               << Quoted((package.tree() / "config" / kUpdateInfoName).string() + ".minisig")
               << "; }\n"
               << "location " << kPrefix << "/bin/ { alias "
               << Quoted(options.updateFolder.string() + "/") << "; }\n";
    }
    return config.str();
}

}  // namespace

DemoServer::DemoServer(const DemoPackage& package, const Options& options)
    : tracker_(options.lifetimeSeconds, kTrackerPort) {
    error_ = Start(package, options);
}

std::string DemoServer::Start(const DemoPackage& package, const Options& options) {
    fixtures::NginxServer::Options web;
    web.port = kPort;
    web.lifetimeSeconds = options.lifetimeSeconds;
    web.extraServerConfig = Locations(package, options);
    nginx_ = std::make_unique<fixtures::NginxServer>(package.site(), web);
    if (!nginx_->running()) {
        return "nginx did not start: " + nginx_->errorLog();
    }
    if (!tracker_.Start(package.infoHashes())) {
        return "the tracker did not start";
    }
    fixtures::Seeder::Options seeding;
    seeding.program = fixtures::Seeder::Program::Aria2;
    seeding.uploadLimit = static_cast<int>(options.rate);
    seeding.lifetimeSeconds = options.lifetimeSeconds;
    for (const std::string& name : package.names()) {
        seeders_.push_back(std::make_unique<fixtures::Seeder>(
            package.tree() / "torrents" / (name + ".torrent"), package.tree() / "files", seeding));
    }
    for (auto& seeder : seeders_) {
        if (!seeder->WaitUntilSeeding(30000)) {
            return "aria2c did not start seeding";
        }
    }
    return {};
}

std::vector<std::string> DemoServer::Reports() const {
    std::vector<std::string> reports;
    std::istringstream log(AccessLog());
    const std::string endpoint = std::string(kPrefix) + "/log.php?";
    for (std::string line; std::getline(log, line);) {
        if (line.rfind(endpoint, 0) == 0) {
            reports.push_back(line.substr(0, line.rfind(' ')));
        }
    }
    return reports;
}

}  // namespace demo
