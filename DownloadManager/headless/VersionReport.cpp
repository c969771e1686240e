#include "VersionReport.h"

#include <glog/logging.h>

#include "config/Versions.h"
#include "net/DownloaderInfo.h"
#include "platform/TextCodec.h"

namespace headless {
namespace {

QString ServerVersion(const std::string& text) {
    const InfoItem item = read_info_item(text, "DownLoaderVersion");
    switch (item.outcome) {
        case InfoItemOutcome::Found:
            return ansi_to_wide(item.value.c_str());
        case InfoItemOutcome::NoItem:
            LOG(ERROR) << "Config file is error,have no item of DownLoaderVersion.";
            break;
        case InfoItemOutcome::NoEquals:
            LOG(ERROR) << "Config file is error,have no '=' after item for DownLoaderVersion.";
            break;
        case InfoItemOutcome::NoSemicolon:
            LOG(ERROR) << "Config file is error,have no ';' end of item for DownLoaderVersion.";
            break;
    }
    return {};
}

}  // namespace

int report_only_version_check(
    UpdateHost& host, const FetchPolicy& policy,
    const std::function<void(const QString& version, const QString& address)>& newer) {
    const QString infoUrl = host.ConfigureFileDownloadUrl();
    const std::string infoPath = info_file_path(infoUrl);
    if (http_fetch_with_policy(wide_to_ansi(infoUrl), infoPath, policy) != 0) {
        host.SetStatusText(QString::fromUtf8("更新检查失败!"));
        return 0;
    }
    const std::string text = read_info_text(infoPath);
    const QString version = ServerVersion(text);
    if (compare_versions(version, host.ProgramVersion()) > 0) {
        const InfoItem address = read_info_item(text, "DownLoaderUrl");
        newer(version, ansi_to_wide(address.value.c_str()));
    }
    host.OnSessionReady();
    return 0;
}

}  // namespace headless
