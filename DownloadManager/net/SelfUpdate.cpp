#include "SelfUpdate.h"

#include <glog/logging.h>

#include "config/Versions.h"
#include "net/HttpFetch.h"
#include "net/InformationFile.h"
#include "net/UpdateSignature.h"
#include "platform/FileOps.h"
#include "platform/ProcessLauncher.h"
#include "platform/TextCodec.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kVersionCapacity = 64;         // bytes, the terminating NUL included
constexpr size_t kUpdateAddressCapacity = 256;  // bytes, the terminating NUL included

const QString kCheckFailed = QString::fromUtf8("更新检查失败!");
const QString kDownloadFailed = QString::fromUtf8("更新下载失败...");

[[noreturn]] void EndProcess() {
    google::FlushLogFiles(google::GLOG_INFO);
    platform::EndOwnProcess();
}

std::string ServerVersion(const std::string& text) {
    const InfoItem item = read_info_item(text, "DownLoaderVersion");
    switch (item.outcome) {
        case InfoItemOutcome::Found:
            // A value beyond the file's limits counts as no version: no update.
            return item.value.size() < kVersionCapacity ? item.value : std::string();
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

std::string UpdateAddress(const std::string& text) {
    const InfoItem item = read_info_item(text, "DownLoaderUrl");
    if (item.outcome != InfoItemOutcome::Found || item.value.size() >= kUpdateAddressCapacity) {
        return {};
    }
    return item.value;
}

// The program path without its last extension: for the copy "x/prog.bin", "x/prog".
fs::path WithoutExtension(const fs::path& path) {
    return path.parent_path() / path.stem();
}

enum class Install { Done, Failed, Stopped };

// Fetches the new program into `fresh`, verifies its signature there and, only when it verifies,
// renames it over `program`; `program` is untouched on every other path.
Install InstallNewProgram(const UpdateHost& window, const FetchPolicy& policy,
                          const fs::path& program, const fs::path& fresh) {
    const std::string address = wide_to_ansi(window.UpdateAddress());
    const bool installed =
        http_fetch_with_policy(address, fresh.string(), WithMaxBytes(policy, kProgramMaxBytes)) ==
            0 &&
        FetchAndVerifySignature(address, fresh, window.UpdatePublicKey(), policy) &&
        platform::MakeExecutableLike(fresh, program) == 0 &&
        platform::ReplaceFileWith(fresh, program) == 0;
    if (installed) {
        return Install::Done;
    }
    return policy.stop.stop_requested() ? Install::Stopped : Install::Failed;
}

// Our own files of an update that did not happen; the backup may be a second name of the
// program file, so its mode says nothing and it goes whatever it is.
void RemoveUpdateFiles(const fs::path& fresh, const fs::path& backup) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    fs::remove(backup, ignored);
}

}  // namespace

DownloaderVersion check_downloader_version(UpdateHost& window) {
    const QString infoUrl = window.ConfigureFileDownloadUrl();
    const std::string infoPath = info_file_path(infoUrl);
    const FetchPolicy policy = window.UpdateFetchPolicy();
    const uint32_t fetched = http_fetch_with_policy(wide_to_ansi(infoUrl), infoPath,
                                                    WithMaxBytes(policy, kInformationFileMaxBytes));
    if (fetched == FETCH_ERR_CANCELLED) {
        return {DownloaderVersion::Outcome::Stopped, {}, {}};
    }
    if (fetched != 0) {
        return {DownloaderVersion::Outcome::FetchFailed, {}, {}};
    }
    const std::string text = read_info_text(infoPath);
    const QString serverVersion = ansi_to_wide(ServerVersion(text).c_str());
    if (compare_versions(serverVersion, window.ProgramVersion()) <= 0) {
        return {DownloaderVersion::Outcome::Current, serverVersion, {}};
    }
    return {DownloaderVersion::Outcome::Newer, serverVersion,
            ansi_to_wide(UpdateAddress(text).c_str())};
}

int update_check_thread(UpdateHost& window) {
    const DownloaderVersion checked = check_downloader_version(window);
    switch (checked.outcome) {
        case DownloaderVersion::Outcome::Stopped:
            return 0;  // the program is closing
        case DownloaderVersion::Outcome::FetchFailed:
            window.SetStatusText(kCheckFailed);
            return 0;
        case DownloaderVersion::Outcome::Current:
            window.OnSessionReady();
            return 0;
        case DownloaderVersion::Outcome::Newer:
            break;
    }
    if (window.UpdateFetchPolicy().stop.stop_requested()) {
        return 0;  // closed meanwhile: no copy that would show a window again
    }
    LOG(ERROR) << "该版本需要自更新...";
    window.SetStatusText(QString::fromUtf8("非最新版本，需要更新...!"));

    const fs::path program = window.ProgramPath();
    const fs::path copy = program.string() + ".bin";
    if (platform::FileExists(copy)) {
        platform::RemoveFile(copy);
    }
    if (platform::CopyFileExclusive(program, copy) != 0) {
        window.SetStatusText(kCheckFailed);
        LOG(ERROR) << "CopyFile failed";
        return 0;
    }
    const QString commandLine =
        QStringLiteral("%1;%2").arg(QStringLiteral("bin_start"), checked.updateAddress);
    LOG(ERROR) << "Need Update......RiRevadodora.exe.bin will be started!";
    if (platform::StartProgram(copy, wide_to_ansi(commandLine)) != 0) {
        window.SetStatusText(kCheckFailed);
        LOG(ERROR) << "CreateProcess failed";
        return 0;
    }
    EndProcess();
}

int self_update_thread(UpdateHost& window) {
    window.SetStatusText(QString::fromUtf8("正在下载最新版本..."));
    const fs::path own = window.ProgramPath();
    const fs::path program = WithoutExtension(own);
    const fs::path backup = program.string() + ".bak";

    if (platform::FileExists(backup)) {
        platform::ClearReadOnly(backup);
        platform::RemoveFile(backup);
    }
    // The program file stays in place until its successor is verified; the backup is a second
    // name (or a copy) of it.
    if (platform::LinkOrCopyExclusive(program, backup) != 0) {
        window.SetStatusText(kDownloadFailed);
        LOG(ERROR) << "MoveFile failed!";
        return 0;
    }
    std::string fresh;
    if (platform::CreateTemporaryFileBeside(program, fresh) != 0) {
        window.SetStatusText(kDownloadFailed);
        RemoveUpdateFiles({}, backup);
        return 0;
    }
    const FetchPolicy policy = window.UpdateFetchPolicy();
    QString commandLine;
    switch (InstallNewProgram(window, policy, program, fresh)) {
        case Install::Done:
            window.SetStatusText(QString::fromUtf8("更新成功..."));
            LOG(ERROR) << "Update download success...new RiRevadodora.exe will be started!";
            break;
        case Install::Stopped:
            RemoveUpdateFiles(fresh, backup);
            return 0;  // the program is closing
        case Install::Failed:
            window.SetStatusText(kDownloadFailed);
            RemoveUpdateFiles(fresh, backup);
            LOG(ERROR) << "WriteFile failed!";
            commandLine = QStringLiteral("%1;%2").arg(QStringLiteral("updateFailed"),
                                                      QStringLiteral("start"));
            break;
    }
    platform::StartProgram(program, wide_to_ansi(commandLine));
    EndProcess();
}
