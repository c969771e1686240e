/*
 * Brings up the demo's local servers in one go and later reads back what the statistics endpoint
 * logged. The constructor runs the whole start sequence, nginx, then the tracker, then one seeder
 * per package file, and keeps the first failure as text in error_. Callers check that text before
 * relying on the server. Reports() depends only on the log in the folder that the filled-in site
 * configuration names.
 */
#include "DemoServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>

#include "ScratchFolder.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr char kStatisticsPath[] = "/demo/log.php";

// tw-publish's site template filled in, as envsubst fills it in.
std::string Site(const DemoServer::Options& options) {
    std::string site = fixtures::ReadFile(TW_SOURCE_DIR "/share/tw-publish/nginx-site.conf");
    const std::pair<std::string, std::string> values[] = {
        {"TW_LISTEN", "127.0.0.1:" + std::to_string(kPort)},
        {"TW_SERVER_NAME", "_"},
        {"TW_SITE_ROOT", options.tree.site.string()},
        {"TW_PREFIX", "/demo"},
        {"TW_STATISTICS_PATH", kStatisticsPath},
        {"TW_LOG_DIR", options.logs.string()},
        {"TW_WEB_SEED_RATE", std::to_string(options.rate)}};
    // Only the braced form is replaced, so "${TW_PREFIX}" becomes "/demo" while nginx's own
    // variables such as $uri stay. Each search restarts at the beginning, so a value must not
    // contain its own placeholder or the loop would never end.
    for (const auto& [name, value] : values) {
        const std::string variable = "${" + name + "}";
        for (size_t at; (at = site.find(variable)) != std::string::npos;) {
            site.replace(at, variable.size(), value);
        }
    }
    return site;
}

}  // namespace

DemoServer::DemoServer(const DemoPackage& package, const Options& options)
    : logs_(options.logs), tracker_(options.lifetimeSeconds, kTrackerPort) {
    error_ = Start(package, options);
}

std::string DemoServer::Start(const DemoPackage& package, const Options& options) {
    fs::create_directories(logs_);
    fixtures::NginxServer::Options web;
    web.port = kPort;
    web.lifetimeSeconds = options.lifetimeSeconds;
    web.siteConfig = Site(options);
    nginx_ = std::make_unique<fixtures::NginxServer>(options.tree.site, web);
    if (!nginx_->running()) {
        return "nginx did not start: " + nginx_->errorLog();
    }
    // The tracker is given the package's info hashes before any seeder is created.
    if (!tracker_.Start(package.infoHashes())) {
        return "the tracker did not start";
    }
    fixtures::Seeder::Options seeding;
    seeding.program = fixtures::Seeder::Program::Aria2;
    seeding.uploadLimit = static_cast<int>(options.rate);
    seeding.lifetimeSeconds = options.lifetimeSeconds;
    const fs::path release = options.tree.releaseFolder();
    for (const std::string& name : package.names()) {
        seeders_.push_back(
            std::make_unique<fixtures::Seeder>(release / (name + ".torrent"), release, seeding));
    }
    // Waiting begins only after every seeder exists, so their start-up times can overlap.
    for (auto& seeder : seeders_) {
        if (!seeder->WaitUntilSeeding(30000)) {
            return "aria2c did not start seeding";
        }
    }
    return {};
}

std::vector<std::string> DemoServer::Reports() const {
    std::vector<std::string> reports;
    std::istringstream log(fixtures::ReadFile(statisticsLog()));
    for (std::string line; std::getline(log, line);) {
        // A line that isn't a JSON object yields an empty object, hence an empty query, and is
        // skipped. A query of "a=1" becomes "/demo/log.php?a=1".
        const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString query = entry.value(QStringLiteral("query")).toString();
        if (!query.isEmpty()) {
            reports.push_back(std::string(kStatisticsPath) + "?" + query.toStdString());
        }
    }
    return reports;
}

}  // namespace demo
