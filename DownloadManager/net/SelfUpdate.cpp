#include "SelfUpdate.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include "config/Versions.h"
#include "net/DownloaderInfo.h"
#include "net/HttpFetch.h"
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

// The fetched program gets the old program's permissions, and may always be run by its owner.
bool MakeExecutableLike(const fs::path& program, const fs::path& model) {
    struct stat info {};
    const mode_t mode = ::stat(model.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0700;
    return ::chmod(program.c_str(), mode | S_IRUSR | S_IXUSR) == 0;
}

// Fetches the new program into place; true only when it arrived, its signature verifies and it
// can be run.
bool InstallNewProgram(const UpdateHost& window, const fs::path& program, const fs::path& backup) {
    const std::string address = wide_to_ansi(window.UpdateAddress());
    return http_fetch(address, program.string()) == 0 &&
           FetchAndVerifySignature(address, program, window.UpdatePublicKey()) &&
           MakeExecutableLike(program, backup);
}

}  // namespace

int update_check_thread(UpdateHost& window) {
    const QString infoUrl = window.ConfigureFileDownloadUrl();
    const std::string infoPath = info_file_path(infoUrl);
    if (http_fetch(wide_to_ansi(infoUrl), infoPath) != 0) {
        window.SetStatusText(kCheckFailed);
        return 0;
    }
    const std::string text = read_info_text(infoPath);
    const QString serverVersion = ansi_to_wide(ServerVersion(text).c_str());
    if (compare_versions(serverVersion, window.ProgramVersion()) <= 0) {
        window.OnSessionReady();
        return 0;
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
    const QString commandLine = QStringLiteral("%1;%2").arg(
        QStringLiteral("bin_start"), ansi_to_wide(UpdateAddress(text).c_str()));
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
    if (platform::MoveFileNoReplace(program, backup) != 0) {
        window.SetStatusText(kDownloadFailed);
        LOG(ERROR) << "MoveFile failed!";
        return 0;
    }
    if (platform::CreateNewFile(program) != 0) {
        window.SetStatusText(kDownloadFailed);
        platform::MoveFileNoReplace(backup, program);
        return 0;
    }
    QString commandLine;
    if (InstallNewProgram(window, program, backup)) {
        window.SetStatusText(QString::fromUtf8("更新成功..."));
        LOG(ERROR) << "Update download success...new RiRevadodora.exe will be started!";
    } else {
        window.SetStatusText(kDownloadFailed);
        platform::RemoveFile(program);
        platform::MoveFileNoReplace(backup, program);
        LOG(ERROR) << "WriteFile failed!";
        commandLine =
            QStringLiteral("%1;%2").arg(QStringLiteral("updateFailed"), QStringLiteral("start"));
    }
    platform::StartProgram(program, wide_to_ansi(commandLine));
    EndProcess();
}
