#include "SelfUpdate.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <thread>

#include "config/ReleaseRecord.h"
#include "config/Versions.h"
#include "net/HttpFetch.h"
#include "net/InformationFile.h"
#include "net/ReleaseTrust.h"
#include "platform/FileOps.h"
#include "platform/ProcessLauncher.h"
#include "platform/TerminationLatch.h"
#include "platform/TextCodec.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kVersionCapacity = 64;         // bytes, the terminating NUL included
constexpr size_t kUpdateAddressCapacity = 256;  // bytes, the terminating NUL included

using namespace std::chrono_literals;

// No second update this soon after one: a server announcing a version that the program it
// serves does not have would otherwise have the program update itself for ever.
constexpr int64_t kUpdatePauseSeconds = 3600;
constexpr auto kCameUpPoll = 100ms;
constexpr auto kEndGrace = 5s;
constexpr auto kStaleUpdateFileAge = std::chrono::minutes(5);
const QString kDownloadFailed = QString::fromUtf8("更新下载失败...");
const char* const kUpdateFailedCommandLine = "updateFailed;start";

// The size of an item's value in the file, where its limits are counted.
size_t FileBytes(const QString& value) {
    return wide_to_ansi(value).size();
}

QString ServerVersion(const QString& text) {
    const InfoItem item = read_info_item(text, u"DownLoaderVersion");
    switch (item.outcome) {
        case InfoItemOutcome::Found:
            // A value beyond the file's limits counts as no version: no update.
            return FileBytes(item.value) < kVersionCapacity ? item.value : QString();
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

QString UpdateAddress(const QString& text) {
    const InfoItem item = read_info_item(text, u"DownLoaderUrl");
    if (item.outcome != InfoItemOutcome::Found || FileBytes(item.value) >= kUpdateAddressCapacity) {
        return {};
    }
    return item.value;
}

// The program path without its last extension: for the copy "x/prog.bin", "x/prog".
fs::path WithoutExtension(const fs::path& path) {
    return path.parent_path() / path.stem();
}

enum class Install { Done, Failed, Stopped };

// The information file as the copy sees it: fetched and checked again, for the release and the
// version the new program must carry.
struct CheckedInformation {
    AcceptedRelease release;
    QString version;
};

std::optional<CheckedInformation> CheckInformation(const UpdateHost& host,
                                                   const FetchPolicy& policy) {
    const InformationCopy copy =
        FetchInformationFile(host.ConfigureFileDownloadUrl(), host.Trust(), policy);
    if (copy.outcome != InformationCopy::Outcome::Accepted) {
        return std::nullopt;
    }
    return CheckedInformation{copy.release, ServerVersion(copy.text)};
}

// Fetches the new program into `fresh`, checks its signature there and, only when it holds,
// renames it over `program`; `program` is untouched on every other path.
Install InstallNewProgram(const UpdateHost& host, const FetchPolicy& policy,
                          const fs::path& program, const fs::path& fresh,
                          std::optional<platform::TerminationLatch>& latch) {
    const std::string address = wide_to_ansi(host.UpdateAddress());
    const auto information = CheckInformation(host, policy);
    if (information) {
        ReleaseRecord(host.Trust().registryKey)
            .RecordUpdate(wide_to_ansi(information->version), UnixNow());
    }
    const bool verified =
        information &&
        http_fetch_with_policy(address, fresh, WithMaxBytes(policy, kProgramMaxBytes)) == 0 &&
        AcceptProgram(host.Trust(), address, fresh, information->release, information->version,
                      host.ProgramVersion(), policy) &&
        platform::MakeExecutableLike(fresh, program) == 0;
    if (verified) {
        // From here a termination signal waits until the swap is finished or undone. Taken
        // before the last look at the program's end, so that a signal comes either before it
        // (no swap) or under the latch.
        latch.emplace();
        if (!policy.stop.stop_requested() && !latch->caught() &&
            platform::ReplaceFileWith(fresh, program) == 0) {
            return Install::Done;
        }
    }
    const bool ending = policy.stop.stop_requested() || (latch && latch->caught());
    return ending ? Install::Stopped : Install::Failed;
}

enum class CameUp { Yes, Ended, Silent, Interrupted };

// Waits for the program started as `started` to confirm in the settings store that it came up.
CameUp WaitUntilCameUp(const UpdateHost& host, platform::ProcessId started,
                       const platform::TerminationLatch& latch) {
    const ReleaseRecord record(host.Trust().registryKey);
    const auto deadline = std::chrono::steady_clock::now() + host.CameUpBound();
    for (;;) {
        if (record.CameUp() == started) {
            return CameUp::Yes;
        }
        if (platform::ProgramEnded(started)) {
            // It may have confirmed just before it ended on its own.
            return record.CameUp() == started ? CameUp::Yes : CameUp::Ended;
        }
        if (latch.caught()) {
            return CameUp::Interrupted;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return CameUp::Silent;
        }
        std::this_thread::sleep_for(kCameUpPoll);
    }
}

// Starts the new program and sees it come up; otherwise ends it and puts the backup back. True
// when the new program runs.
bool StartNewProgram(const UpdateHost& host, const fs::path& program, const fs::path& backup,
                     const platform::TerminationLatch& latch) {
    ReleaseRecord(host.Trust().registryKey).ClearCameUp();
    platform::ProcessId started = 0;
    if (platform::StartProgram(program, {}, &started) != 0) {
        LOG(ERROR) << "The new program could not be started: the old one is put back.";
    } else {
        switch (WaitUntilCameUp(host, started, latch)) {
            case CameUp::Yes:
                return true;
            case CameUp::Ended:
                LOG(ERROR) << "The new program ended before it came up: the old one is put back.";
                break;
            case CameUp::Silent:
                LOG(ERROR) << "The new program did not come up within "
                           << host.CameUpBound().count() << " ms: the old one is put back.";
                break;
            case CameUp::Interrupted:
                LOG(ERROR) << "Asked to end before the new program came up: the old one is put "
                              "back.";
                break;
        }
        // It holds the single-instance lock: it must be gone before the old program starts.
        platform::EndProgram(started, kEndGrace);
    }
    if (platform::ReplaceFileWith(backup, program) != 0) {
        LOG(ERROR) << "The old program could not be put back from " << backup.string();
    }
    return false;
}

// The hand-over once the new program is in place: to the new program once it came up, else
// (put back) to the old one, or to nothing when a signal asked to end. The process ends right
// after, so a signal held meanwhile has had its answer and is not raised again.
Handover AfterTheSwap(UpdateHost& host, const fs::path& program, const fs::path& backup,
                      platform::TerminationLatch& latch) {
    const bool cameUp = StartNewProgram(host, program, backup, latch);
    const bool askedToEnd = latch.caught();
    latch.Forget();
    if (cameUp) {
        return {};
    }
    host.SetStatusText(kDownloadFailed);
    if (askedToEnd) {
        return {};  // the swap is undone, nothing more is started
    }
    return {program, kUpdateFailedCommandLine, {}};
}

// Our own files of an update that did not happen; the backup may be a second name of the
// program file, so its mode says nothing and it goes whatever it is.
void RemoveUpdateFiles(const fs::path& fresh, const fs::path& backup) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    fs::remove(backup, ignored);
}

}  // namespace

DownloaderVersion CheckDownloaderVersion(UpdateHost& host) {
    using Outcome = DownloaderVersion::Outcome;
    const FetchPolicy policy = host.UpdateFetchPolicy();
    const InformationCopy copy =
        FetchInformationFile(host.ConfigureFileDownloadUrl(), host.Trust(), policy);
    switch (copy.outcome) {
        case InformationCopy::Outcome::Stopped:
            return {Outcome::Stopped, {}, {}, {}};
        case InformationCopy::Outcome::FetchFailed:
            return {Outcome::FetchFailed, {}, {}, {}};
        case InformationCopy::Outcome::Refused:
            return {
                policy.stop.stop_requested() ? Outcome::Stopped : Outcome::FetchFailed, {}, {}, {}};
        case InformationCopy::Outcome::Accepted:
            break;
    }
    const QString serverVersion = ServerVersion(copy.text);
    if (compare_versions(serverVersion, host.ProgramVersion()) <= 0) {
        return {Outcome::Current, serverVersion, {}, copy.release};
    }
    return {Outcome::Newer, serverVersion, UpdateAddress(copy.text), copy.release};
}

std::optional<Handover> update_check_thread(UpdateHost& host) {
    const DownloaderVersion checked = CheckDownloaderVersion(host);
    switch (checked.outcome) {
        case DownloaderVersion::Outcome::Stopped:
            return std::nullopt;  // the program is closing
        case DownloaderVersion::Outcome::FetchFailed:
            host.UpdateCheckFailed();
            return std::nullopt;
        case DownloaderVersion::Outcome::Current:
            host.OnSessionReady();
            return std::nullopt;
        case DownloaderVersion::Outcome::Newer:
            break;
    }
    if (host.UpdateFetchPolicy().stop.stop_requested()) {
        return std::nullopt;  // closed meanwhile: no copy that would show a window again
    }
    if (const auto last = ReleaseRecord(host.Trust().registryKey).LastUpdate();
        last && std::llabs(UnixNow() - last->time) < kUpdatePauseSeconds) {
        LOG(ERROR) << "An update (to " << last->version
                   << ") was tried less than an hour ago: no update now.";
        host.UpdateCheckFailed();
        return std::nullopt;
    }
    LOG(ERROR) << "该版本需要自更新...";
    host.SetStatusText(QString::fromUtf8("非最新版本，需要更新...!"));

    const fs::path program = host.ProgramPath();
    const fs::path copy = fs::path(program) += ".bin";
    if (platform::FileExists(copy)) {
        platform::RemoveFile(copy);
    }
    if (platform::CopyFileExclusive(program, copy) != 0) {
        host.UpdateCheckFailed();
        LOG(ERROR) << "CopyFile failed";
        return std::nullopt;
    }
    const QString commandLine =
        QStringLiteral("%1;%2").arg(QStringLiteral("bin_start"), checked.updateAddress);
    LOG(ERROR) << "Need Update......RiRevadodora.exe.bin will be started!";
    return Handover{copy, wide_to_ansi(commandLine), [&host] {
                        host.UpdateCheckFailed();
                        LOG(ERROR) << "CreateProcess failed";
                    }};
}

std::optional<Handover> self_update_thread(UpdateHost& host) {
    host.SetStatusText(QString::fromUtf8("正在下载最新版本..."));
    const fs::path own = host.ProgramPath();
    const fs::path program = WithoutExtension(own);
    const fs::path backup = fs::path(program) += ".bak";

    if (platform::FileExists(backup)) {
        platform::ClearReadOnly(backup);
        platform::RemoveFile(backup);
    }
    // The program file stays in place until its successor is verified; the backup is a second
    // name (or a copy) of it.
    if (platform::LinkOrCopyExclusive(program, backup) != 0) {
        host.SetStatusText(kDownloadFailed);
        LOG(ERROR) << "MoveFile failed!";
        return std::nullopt;
    }
    fs::path fresh;
    if (platform::CreateTemporaryFileBeside(program, fresh) != 0) {
        host.SetStatusText(kDownloadFailed);
        RemoveUpdateFiles({}, backup);
        return std::nullopt;
    }
    const FetchPolicy policy = host.UpdateFetchPolicy();
    std::optional<platform::TerminationLatch> latch;
    switch (InstallNewProgram(host, policy, program, fresh, latch)) {
        case Install::Done:
            host.SetStatusText(QString::fromUtf8("更新成功..."));
            LOG(ERROR) << "Update download success...new RiRevadodora.exe will be started!";
            return AfterTheSwap(host, program, backup, *latch);
        case Install::Stopped:
            RemoveUpdateFiles(fresh, backup);
            return std::nullopt;  // the program is closing
        case Install::Failed:
            host.SetStatusText(kDownloadFailed);
            RemoveUpdateFiles(fresh, backup);
            LOG(ERROR) << "WriteFile failed!";
            break;
    }
    return Handover{program, kUpdateFailedCommandLine, {}};
}

void RemoveStaleUpdateFiles(const fs::path& program) {
    const std::string prefix = "." + program.filename().string() + ".";
    platform::RemoveOldFiles(
        program.parent_path(),
        [&prefix](std::string_view name) {
            // As CreateTemporaryFileBeside names them: the prefix and six random characters.
            return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                   std::all_of(name.begin() + static_cast<ptrdiff_t>(prefix.size()), name.end(),
                               [](unsigned char c) { return std::isalnum(c) != 0; });
        },
        kStaleUpdateFileAge);
}
