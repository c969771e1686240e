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
// What the demo's files are signed for: the demo product's name and one release for them all;
// the update's server publishes a second release.
inline constexpr char kDemoProduct[] = "TwDemoProduct";
inline constexpr char kDemoRelease[] = "demo-1";
inline constexpr char kDemoUpdateRelease[] = "demo-2";
inline constexpr char kDemoProductFile[] =
    TW_SOURCE_DIR "/DownloadManager/res/products/demo/product.ini";
inline constexpr char kDemoKey[] = TW_SOURCE_DIR "/tests/keys/update-test.key";
inline constexpr uint16_t kTrackerPort = 6969;

// The product server over a published tree on 127.0.0.1:18238: nginx with tw-publish's site
// (share/tw-publish/nginx-site.conf) serving the information file, the release and the
// statistics endpoint, its access log and statistics log in `logs`; a tracker; and aria2c
// seeding every file of the release.
class DemoServer {
  public:
    struct Options {
        PublishedTree tree;
        std::filesystem::path logs;
        uint64_t rate =
            0;  // bytes per second of a web seed connection and of the peer; 0 unlimited
        int lifetimeSeconds = 600;
    };

    DemoServer(const DemoPackage& package, const Options& options);

    // Empty once everything runs, else what failed.
    const std::string& error() const { return error_; }
    // The statistics reports the endpoint got, as their request addresses.
    std::vector<std::string> Reports() const;
    // The site's logs: every request (nginx's combined format), and the reports.
    std::filesystem::path accessLog() const { return logs_ / "access.log"; }
    std::filesystem::path statisticsLog() const { return logs_ / "statistics.log"; }

  private:
    std::string Start(const DemoPackage& package, const Options& options);

    std::filesystem::path logs_;
    std::unique_ptr<fixtures::NginxServer> nginx_;
    fixtures::OpenTracker tracker_;
    std::vector<std::unique_ptr<fixtures::Seeder>> seeders_;
    std::string error_;
};

}  // namespace demo
