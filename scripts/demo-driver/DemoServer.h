#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DemoPackage.h"
#include "NginxServer.h"
#include "OpenTracker.h"
#include "Seeder.h"

namespace demo {

// The demo product's server, as the demo product names it.
inline constexpr uint16_t kPort = 18238;
inline constexpr char kBaseUrl[] = "http://127.0.0.1:18238/demo";
inline constexpr char kInfoName[] = "DemoDownloaderInfo.ini";
inline constexpr char kUpdateInfoName[] = "DemoDownloaderInfo-update.ini";
// What the demo's files are signed for: the demo product's name and one release for them all.
inline constexpr char kDemoProduct[] = "TwDemoProduct";
inline constexpr char kDemoRelease[] = "demo-1";
inline constexpr uint16_t kTrackerPort = 6969;

// The product server over the demo package on 127.0.0.1:18238: nginx serving the information
// file, the archives, the web seeds and the statistics endpoint (its access log kept); a tracker;
// and aria2c seeding every file. With `update` it names the newer program in the information
// file and serves it, signed, from `updateFolder`.
class DemoServer {
  public:
    struct Options {
        bool update = false;
        std::filesystem::path updateFolder;  // tw-download and tw-download.minisig
        uint64_t rate = 0;  // bytes per second of the web seed and of the peer each; 0 unlimited
        int lifetimeSeconds = 600;
    };

    DemoServer(const DemoPackage& package, const Options& options);

    // Empty once everything runs, else what failed.
    const std::string& error() const { return error_; }
    // The statistics reports the endpoint got, as their request addresses.
    std::vector<std::string> Reports() const;
    // Every request so far: "<request URI> <status>" a line.
    std::string AccessLog() const { return nginx_->accessLog(); }

  private:
    std::string Start(const DemoPackage& package, const Options& options);

    std::unique_ptr<fixtures::NginxServer> nginx_;
    fixtures::OpenTracker tracker_;
    std::vector<std::unique_ptr<fixtures::Seeder>> seeders_;
    std::string error_;
};

}  // namespace demo
