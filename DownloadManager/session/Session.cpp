/*
 * Runs one package download from set-up to exit, stepped by a poll timer. Set-up starts the kit
 * and has the file list fetched; the start command hands a job to the worker lane, and each poll
 * reads the shared state and the kit's state, updates the view and closes files as finished or
 * failed. Slow work goes through InBackground, whose follow-ups return through the mailbox. The
 * worker and the session meet in shared_: downloader handle, state, file table and, for several
 * files, the betweenFiles event with its stop flag. Once exiting_ is set, follow-ups that were
 * delayed must do nothing to the view.
 */
#include "Session.h"

#include <glog/logging.h>

#include "bindings/ReportStatistics.h"
#include "bindings/RunningKitSpeedLimits.h"
#include "config/ReleaseRecord.h"
#include "kit/PollStatusRead.h"
#include "platform/DiskSpace.h"
#include "platform/FileOps.h"
#include "platform/ProcessLauncher.h"
#include "platform/TextCodec.h"
#include "platform/UserPaths.h"
#include "session/DownloadWorker.h"
#include "session/Formatters.h"
#include "session/InfoTable.h"
#include "session/InformationFetch.h"
#include "session/ProgressDisplay.h"
#include "session/SessionUpdateHost.h"

namespace session {
namespace {

using namespace std::chrono_literals;

// Statistics results sent by the session itself.
constexpr int32_t kReportReleasedUnfinished = 2;
constexpr int32_t kReportReleasedComplete = 4;
constexpr int32_t kReportNoInformation = 6;
constexpr int32_t kReportSetUp = 7;
constexpr int32_t kReportStarting = 8;
constexpr int32_t kReportInstallerStarted = 9;

// The pause after a release before the session goes on (free-space failure, power-off).
constexpr auto kReleasePause = 1000ms;
// How often WhenSettled looks again while background work is still running.
constexpr auto kSettleCheck = 50ms;
constexpr uint16_t kHoleServerPort = 8080;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const QString kUpdateCheckFailed = Text("更新检查失败!");
const QString kFailed = Text("失败...");

// Both callers hold a PollStatusRead around this, together with their read of the kit state.
DownloaderFigures ReadFigures(DLBT_HANDLE downloader) {
    DownloaderFigures figures;
    figures.progress = DLBT_Downloader_GetProgress(downloader);
    figures.speed = DLBT_Downloader_GetDownloadSpeed(downloader);
    figures.total = DLBT_Downloader_GetTotalFileSize(downloader);
    figures.done = DLBT_Downloader_GetDownloadedBytes(downloader);
    return figures;
}

// Decides whether Exit can skip its question: nothing is lost by leaving in either state.
bool Complete(int kitState) {
    return kitState == DLBT_STATE_FINISHED || kitState == DLBT_STATE_SEEDING;
}

// The free bytes of the volume that holds `path`, the whole volume's (not only what this user may
// fill). A path that is not absolute names no volume and gives 0, as does one whose volume cannot
// be asked (a folder that vanished): the space check then sends the player to choose another.
uint64_t GetFreeBytes(const std::filesystem::path& path) {
    uint64_t freeBytes = 0;
    // VolumeFreeBytes returns true when it fails, hence the test without a negation.
    if (!path.is_absolute() || platform::VolumeFreeBytes(path, freeBytes)) {
        return 0;
    }
    return freeBytes;
}

}  // namespace

// Connects the poll timer but does not start it; FinishSetUp does. The parameter is moved from
// first, so store_ and idleSleep_ read the member product_, which must stay declared before them.
Session::Session(ProductConfig product, SessionView& view, SessionOptions options)
    : product_(std::move(product)),
      view_(view),
      options_(std::move(options)),
      store_(product_.ProductRegistryKey, settings_, bindings::RunningKitSpeedLimits()),
      shared_(std::make_shared<SharedSession>()),
      idleSleep_(product_.ProductTitle + QStringLiteral("downloader"), Text("正在下载游戏安装包")),
      mailbox_(std::make_shared<UiMailbox>(&context_)) {
    pollTimer_.setInterval(static_cast<int>(options_.pollPeriod.count()));
    QObject::connect(&pollTimer_, &QTimer::timeout, &context_, [this] {
        const auto start = std::chrono::steady_clock::now();
        Poll();
        if (options_.polled) {
            options_.polled(std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start));
        }
    });
}

Session::~Session() {
    // Closed first, because follow-ups posted from the lanes capture this session.
    mailbox_->Close();
    StopWorker();
}

// Stops the worker in both places it can be: the stop token reaches its fetches, and the event
// wakes it when it waits between two files. The flag is set before the signal, so a woken thread
// finds it already there. The event exists only for packages of more than one file.
void Session::StopWorker() {
    closing_.request_stop();
    if (shared_->betweenFiles) {
        shared_->stop = 1;
        shared_->betweenFiles->Signal();
    }
}

// ---- set-up

void Session::SetUp(const StartOptions& start) {
    view_.ShowProgress(0, QStringLiteral("0%"));
    tempFolder_ = platform::ProductTempFolder();
    store_.LoadSavePath();
    view_.ShowSavePath(store_.SavePath());
    switch (start.mode) {
        case StartMode::SelfUpdate:
            // Must be set before FinishSetUp, which reads it to leave out the confirmation that
            // the program came up.
            selfUpdateCopy_ = true;
            LOG(ERROR) << "*********** RiRevadodora.exe.bin run **********";
            view_.EnableButton(Button::Start, false);
            view_.EnableButton(Button::Folder, false);
            SetStatusText(Text("正在下载最新版本..."));
            StartUpdateThread(options_.selfUpdate, start.updateAddress);
            FinishSetUp();
            break;
        case StartMode::UpdateFailed:
            // Nothing to start before the information file is in.
            view_.EnableButton(Button::Start, false);
            view_.EnableButton(Button::Folder, false);
            // The session information comes first, so the limits reach the kit before it starts.
            OnSessionReady([this] { FinishSetUp(); });
            // FinishSetUp has not run yet at this point; it follows when the fetch has answered,
            // whether or not the information could be had.
            break;
        case StartMode::Normal:
            LOG(ERROR) << "*********** RiRevadodora.exe run **********";
            view_.EnableButton(Button::Start, false);
            view_.EnableButton(Button::Folder, false);
            SetStatusText(Text("正在进行版本更新检查...."));
            // The buttons stay off until the update host calls OnSessionReady and the file list
            // has been applied.
            StartUpdateThread(options_.versionCheck, {});
            FinishSetUp();
            break;
    }
}

// The last part of set-up, common to the three start modes. Polling may start before the kit does,
// since a poll without a downloader only refreshes the activity.
void Session::FinishSetUp() {
    view_.ShowTrayIcon();
    pollTimer_.start();
    store_.PublishMainWindow(view_.WindowToken());
    if (!selfUpdateCopy_) {
        // The self-update's copy waits for this after a swap before it lets the old program go.
        ReleaseRecord(product_.ProductRegistryKey).ConfirmCameUp(platform::OwnProcessId());
    }
    // No downloader exists yet, so the report goes out with a null handle.
    report_statistics(kReportSetUp, nullptr);
    if (!StartKit()) {
        view_.ShowMessage(Text("BT file initialization failed！\n\r Please confirm whether "
                               "port[9005 to 9015]is in use！"),
                          QStringLiteral("Tips"));
        LOG(ERROR) << "BT组件启动失败...";
        view_.SessionEnded(SessionOutcome::KitFailed);
    }
}

// Runs an update procedure on the fetch lane; an empty one starts nothing. The procedure talks to
// the session through the host, and a returned Handover means the program is to be ended in favour
// of another.
void Session::StartUpdateThread(const UpdateProcedure& procedure, const QString& updateAddress) {
    if (!procedure) {
        return;
    }
    // Shared with the posted task, so the host lives until the procedure has returned.
    auto host = std::make_shared<SessionUpdateHost>(
        mailbox_,
        SessionUpdateHost::Calls{[this](const QString& text) { SetStatusText(text); },
                                 [this] { UpdateCheckFailed(); }, [this] { OnSessionReady(); }},
        product_.configureFileDownloadUrl, updateAddress, ReleaseTrust::Of(product_),
        StoppableFetchPolicy());
    // The procedure and the hand-over function are copied into the task, which therefore does not
    // read the session's members from the lane's thread.
    executor_.Post(kFetchLane, [procedure, host, handOver = options_.handOver] {
        if (const std::optional<Handover> handover = procedure(*host)) {
            if (handOver) {
                handOver(*handover);
            } else {
                LOG(ERROR) << "An update handed over, but nothing ends the program.";
            }
        }
    });
}

bool Session::StartKit() {
    DLBT_SetReportCallback(&report_statistics);
    const StartParams params;  // discovery, port mapping and DHT on; ports 9005 to 9015
    // Here 0 means failure, while TogglePause takes 0 from the pause and resume calls as success.
    if (DLBT_Startup(&params) == 0) {
        LOG(ERROR) << "DLBT_Startup() Fail";
        return false;
    }
    DLBT_AddHoleServer(product_.holeServerAddress.c_str(), kHoleServerPort);
    return true;
}

// ---- the session information

void Session::SetStatusText(const QString& text) {
    view_.ShowStatus(text);
}

void Session::UpdateCheckFailed() {
    report_statistics(kReportNoInformation, nullptr);
    SetStatusText(kUpdateCheckFailed);
    view_.UpdateCheckFailed();
}

// Shows the package size and starts fetching the file list, then returns without waiting. The
// buttons come on only when the list was applied (answer 1), but `then` runs in either case, so
// set-up goes on after a failed fetch too.
void Session::OnSessionReady(std::function<void()> then) {
    SetStatusText(Text("预计下载包大小为%1，请选择足够的磁盘空间！下载时长视您的带宽而定！")
                      .arg(FormatSize(product_.InstallPacketSize))
                      .left(kStatusTextLength));
    PrepareDownload([this, then = std::move(then)](int answer) {
        if (answer == 1) {
            view_.EnableButton(Button::Start, true);
            view_.EnableButton(Button::Folder, true);
        }
        if (then) {
            then();
        }
    });
}

// Loads the settings, fetches the information file on the fetch lane and passes on the result of
// ApplyInformation: 1 when the list is in place, 0 when the session has ended for lack of it.
void Session::PrepareDownload(std::function<void(int)> answer) {
    store_.LoadSettings();
    // Filled on the lane and read only in the follow-up, which is posted after the fetch has
    // returned; that order makes a lock unnecessary.
    auto information = std::make_shared<std::optional<Information>>();
    InBackground(
        kFetchLane,
        [information, url = product_.configureFileDownloadUrl, trust = ReleaseTrust::Of(product_),
         policy = StoppableFetchPolicy()] { *information = FetchInformation(url, trust, policy); },
        [this, information, answer = std::move(answer)] {
            if (*information) {
                // Kept for StartDownload, which passes it to the worker with the job.
                release_ = (*information)->release;
            }
            answer(ApplyInformation(*information ? std::optional((*information)->files)
                                                 : std::nullopt));
        });
}

// Takes over the fetched file list, or reports the failure and ends the session when there is
// none. The return value is the answer handed to OnSessionReady.
int Session::ApplyInformation(const std::optional<DownloadFileList>& list) {
    if (!list) {
        report_statistics(kReportNoInformation, nullptr);
        view_.ShowMessage(Text(" 从服务器获取下载信息失败，程序退出！"), QStringLiteral("warning"));
        view_.SessionEnded(SessionOutcome::NoInformation);
        return 0;
    }
    FileTable& files = shared_->files;
    files.list = *list;
    settings_.FileCount = list->file_count;
    // Only a package of several files has a wait between files, so other code must check the file
    // count or the pointer before using the event. An event that exists is kept, since a worker
    // may be holding on to it.
    if (files.list.file_count > 1 && !shared_->betweenFiles) {
        shared_->betweenFiles = std::make_unique<AutoResetEvent>();
    }
    store_.ApplyStoredLimits();
    store_.CheckSettingsVersion();
    return 1;
}

// ---- the commands

void Session::ChooseSaveFolder() {
    // Lets the user pick another folder. A cancelled dialog or a blank path leaves the saved path
    // and the Start button as they were. This is also the way back after a lack of space, which
    // turns Start off until a folder is chosen.
    view_.EnableButton(Button::Folder, false);
    if (const auto chosen = view_.ChooseFolder(QStringLiteral("Please choose the directory: "))) {
        const QString folder = chosen->trimmed();
        if (!folder.isEmpty()) {
            store_.SetSavePath(TextToPath(folder));
            view_.ShowSavePath(store_.SavePath());
            view_.EnableButton(Button::Start, true);
            store_.StoreSavePath();
        }
    }
    view_.EnableButton(Button::Folder, true);
}

// Both buttons go off before the question, so no second start can be given while it is open; a
// refusal turns them on again.
void Session::StartDownload() {
    view_.EnableButton(Button::Start, false);
    view_.EnableButton(Button::Folder, false);
    if (!view_.ConfirmSaveFolder(store_.SavePath())) {
        view_.EnableButton(Button::Start, true);
        view_.EnableButton(Button::Folder, true);
        return;
    }
    report_statistics(kReportStarting, nullptr);
    // Reset before the job is posted, so the table shows nothing done when the worker begins.
    InitInfoTable(info_, shared_->files);
    // The job carries copies of what the worker needs, so later changes to the save path do not
    // reach a running download. Its two callbacks run on the worker's thread and use the session
    // only inside what they post to the mailbox.
    WorkerJob job{shared_,
                  tempFolder_,
                  store_.SavePath(),
                  StoppableFetchPolicy(),
                  ReleaseTrust::Of(product_),
                  release_,
                  closing_.get_token(),
                  [mailbox = mailbox_, this](uint32_t position) {
                      mailbox->Post([this, position] { FileFailedBeforeDownload(position); });
                  },
                  [mailbox = mailbox_, this] { mailbox->Post([this] { UpdateActivity(); }); }};
    // A start after a failure: the lane begins this run once the last one has returned.
    executor_.Post(kWorkerLane, [job = std::move(job)] { DownloadFiles(job); });
    store_.StoreSavePath();
}

// Takes the downloader out of the session, reports it and releases it in the background. The
// exchange lets only one caller have the handle; a later call finds null and runs `then` at once,
// before returning, while otherwise `then` comes through the mailbox after the release.
void Session::ReleaseDownloader(std::function<void()> then) {
    const DLBT_HANDLE downloader = shared_->downloader.exchange(nullptr);
    if (downloader == nullptr) {
        if (then) {
            then();
        }
        return;
    }
    // State and report need the handle, so both come before the release is posted.
    const bool complete = DLBT_Downloader_GetState(downloader) == DLBT_STATE_SEEDING;
    report_statistics(complete ? kReportReleasedComplete : kReportReleasedUnfinished, downloader);
    // The kit waits for the resume file to be saved: not on this thread.
    InBackground(
        kReleaseLane, [downloader] { DLBT_Downloader_Release(downloader, 0); }, std::move(then));
}

// ---- the poll

void Session::Poll() {
    const DLBT_HANDLE downloader = shared_->downloader.load();
    if (downloader != nullptr) {
        PollState(downloader);
    }
    // Also without a downloader, so the activity falls back to Idle once the handle is gone.
    UpdateActivity();
}

// Acts on the session's own state, not the kit's. Finished and failed are set by PollDownloading
// and handled here one poll later; both handlers begin by moving the state to SESSION_CLOSED,
// which falls to the default, so each file is closed once.
void Session::PollState(DLBT_HANDLE downloader) {
    switch (shared_->state.load()) {
        case SESSION_PREPARING:
            SetStatusText(Text("准备..."));
            break;
        case SESSION_DOWNLOADING:
            PollDownloading(downloader);
            break;
        case SESSION_FINISHED:
            CompleteFile();
            break;
        case SESSION_FAILED:
            FailCurrentFile();
            break;
        default:
            break;
    }
}

void Session::PollDownloading(DLBT_HANDLE downloader) {
    int kitState = DLBT_STATE_ERROR;
    DownloaderFigures figures;
    {
        // Closed before the free-space check: a release there chooses its report afresh.
        const kit::PollStatusRead oneRead(downloader);
        kitState = DLBT_Downloader_GetState(downloader);
        if (NeedsFigures(kitState)) {
            figures = ReadFigures(downloader);
        }
    }
    // The first poll that finds a new file downloading checks the space; a resumed file is exempt.
    // CheckFreeSpace must stay last in the condition, because it marks the check as done and may
    // release the downloader. After a failure nothing more may be shown for this file.
    if (kitState == DLBT_STATE_DOWNLOADING && !shared_->resumed && !shared_->freeSpaceChecked &&
        !CheckFreeSpace()) {
        return;
    }
    const KitStateDisplay display = DisplayForKitState(kitState, figures);
    if (display.resumed) {
        // Remembered because checking comes before downloading: it spares the file the space check
        // above.
        shared_->resumed = true;
    }
    if (display.bar) {
        view_.ShowProgress(display.bar->position, display.bar->label);
    }
    if (display.status) {
        SetStatusText(*display.status);
    }
    if (display.nextState) {
        // Acted on at the next poll.
        shared_->state = *display.nextState;
    }
}

// Compares the volume's free bytes with the size of the whole package, once per marking of
// freeSpaceChecked. A volume that cannot be asked counts as 0 free bytes and so fails for any
// package size above zero.
bool Session::CheckFreeSpace() {
    shared_->freeSpaceChecked = true;
    if (GetFreeBytes(store_.SavePath()) >= static_cast<uint64_t>(product_.InstallPacketSize)) {
        return true;
    }
    LOG(ERROR) << "磁盘空间不足.";
    if (shared_->downloader.load() != nullptr) {
        // The session ends only after the release has returned and the pause has passed. Until
        // then SESSION_CLOSED keeps the polls from acting on the file.
        ReleaseDownloader([this] { AfterPause([this] { EndForLackOfSpace(); }); });
        shared_->state = SESSION_CLOSED;
    } else {
        EndForLackOfSpace();
    }
    return false;
}

void Session::EndForLackOfSpace() {
    // The exit may have begun during the release or the pause, and the view is then already
    // hidden.
    if (exiting_) {
        return;
    }
    // The resume file belongs to the folder that was too small: a new folder starts afresh.
    const std::filesystem::path resume = shared_->resumePath;
    if (!resume.empty() && platform::FileExists(resume)) {
        platform::RemoveFile(resume);
    }
    // Ends a worker that waits for its next file, so the rest of the package is not started in the
    // full folder.
    if (shared_->betweenFiles) {
        shared_->stop = 1;
        shared_->betweenFiles->Signal();
    }
    SetStatusText(Text("空间不足, 请选择大于 %1 空间")
                      .arg(FormatSize(product_.InstallPacketSize))
                      .left(kStatusTextLength));
    // ChooseSaveFolder turns Start on again once a folder has been chosen.
    view_.EnableButton(Button::Start, false);
    view_.EnableButton(Button::Folder, true);
    view_.SessionEnded(SessionOutcome::NoSpace);
}

// Closes the current file as finished and either wakes the worker for the next one or ends the
// session. current_index counts from 1, so file 1 of 3 marks result_codes[0], sets finished_count
// to 1 and signals the worker; file 3 of 3 goes on to FinishSession.
void Session::CompleteFile() {
    FileTable& files = shared_->files;
    const int32_t current = files.current_index.load();
    const auto count = static_cast<int32_t>(files.list.file_count);
    // First of all, so that a later poll does not complete the same file again.
    shared_->state = SESSION_CLOSED;
    // Set before UpdateActivity, which would otherwise let the computer go to sleep on the way to
    // the next file.
    betweenFiles_ = current < count;
    UpdateActivity();
    view_.ShowProgress(100, QStringLiteral("100%"));
    SetStatusText(QString());
    const DLBT_HANDLE downloader = shared_->downloader.load();
    // FinishInfoRow works out the time taken from the row's start time, so that must be copied in
    // beforehand.
    SyncStartTimes();
    FinishInfoRow(info_, current - 1, downloader != nullptr,
                  DLBT_Downloader_GetTotalFileSize(downloader), QDateTime::currentDateTime());
    files.result_codes[static_cast<size_t>(current - 1)] = FILE_RESULT_FINISHED;
    files.finished_count = current;
    if (count > 1 && current < count) {
        // Cleared before the signal, so the woken worker reads it as leave to go on.
        shared_->stop = 0;
        shared_->betweenFiles->Signal();
    }
    if (current >= count) {
        FinishSession();
    }
}

// Ends a completed package by showing the result or, when the user asked for it, by powering off.
void Session::FinishSession() {
    // The exit question asked about a download that is no more.
    if (asking_) {
        view_.DismissQuestion();
    }
    if (settings_.ShutdownWhenDone == 0) {
        // The downloader is not released on this path; its handle is captured now for the report
        // that the installer was started.
        view_.ShowResult(ResultOf(shared_->files, product_.ProductTitle,
                                  [downloader = shared_->downloader.load()] {
                                      report_statistics(kReportInstallerStarted, downloader);
                                  }));
        view_.SessionEnded(SessionOutcome::Finished);
        return;
    }
    auto powerOff = [this] {
        if (exiting_) {
            return;  // the user closed the program in the pause
        }
        view_.PowerOff();
        view_.SessionEnded(SessionOutcome::Finished);
    };
    // With nothing to release there is nothing to wait for, so the pause is left out.
    if (shared_->downloader.load() == nullptr) {
        powerOff();
        return;
    }
    ReleaseDownloader([this, powerOff] { AfterPause(powerOff); });
}

// Closes the current file as failed and ends the session; the files after it are not tried. If
// file 2 of 3 fails, result_codes[1] is marked and finished_count becomes 1, the number of files
// before it.
void Session::FailCurrentFile() {
    SetStatusText(kFailed);
    shared_->state = SESSION_CLOSED;
    // The handle is still set here, so it is the closed state that turns the activity to Idle.
    UpdateActivity();
    FileTable& files = shared_->files;
    const int32_t current = files.current_index.load();
    if (current >= 1) {
        files.result_codes[static_cast<size_t>(current - 1)] = FILE_RESULT_FAILED;
    }
    files.finished_count = current - 1;
    ReleaseDownloader();
    if (files.list.file_count > 1) {
        // Set before the signal, so the worker stops instead of taking the next file.
        shared_->stop = 1;
        shared_->betweenFiles->Signal();
    }
    view_.SessionEnded(SessionOutcome::FileFailed);
}

// A file the worker could not hand to the kit: the session ends where the player sees it, and a
// new start runs every file again.
void Session::FileFailedBeforeDownload(uint32_t position) {
    // Posted from the worker's thread, so the exit may have begun before it arrives.
    if (exiting_) {
        return;
    }
    SetStatusText(kFailed);
    // No next file is coming; cleared before UpdateActivity so that the hold on idle sleep ends.
    betweenFiles_ = false;
    UpdateActivity();
    FileTable& files = shared_->files;
    // The position counts from 0, unlike current_index: position 1 is the second file, and one
    // file before it was dealt with.
    files.result_codes[position] = FILE_RESULT_FAILED;
    files.finished_count = static_cast<int32_t>(position);
    view_.EnableButton(Button::Folder, true);
    view_.EnableButton(Button::Start, true);
    view_.SessionEnded(SessionOutcome::FileFailed);
}

// Pauses or resumes the current file according to the last known activity; without a running
// download it does nothing. paused_ changes only when the kit returns 0, so a refused call leaves
// the button state as it was.
void Session::TogglePause() {
    const DLBT_HANDLE downloader = shared_->downloader.load();
    switch (activity_) {
        case DownloadActivity::Running:
            if (DLBT_Downloader_Pause(downloader) == 0) {
                paused_ = true;
                SetStatusText(Text("暂停"));
            }
            break;
        case DownloadActivity::Paused:
            if (DLBT_Downloader_Resume(downloader) == 0) {
                paused_ = false;
            }
            break;
        case DownloadActivity::Idle:
            break;
    }
    UpdateActivity();
}

// Works out the activity afresh from the handle, the state and the exit flag, so it can be called
// after any change to them. Pausing is dropped as soon as the file is no longer downloading.
void Session::UpdateActivity() {
    const bool downloading = !exiting_ && shared_->downloader.load() != nullptr &&
                             shared_->state.load() == SESSION_DOWNLOADING;
    // A pause belongs to the file it was made for.
    paused_ = paused_ && downloading;
    const DownloadActivity now = !downloading ? DownloadActivity::Idle
                                 : paused_    ? DownloadActivity::Paused
                                              : DownloadActivity::Running;
    // Every poll comes through here; the comparison means the view hears only of changes.
    if (now != activity_) {
        activity_ = now;
        view_.DownloadActivityChanged(now);
    }
    // Called even when the activity is unchanged, since betweenFiles_ and the finished state also
    // count for it.
    HoldOffIdleSleep();
}

void Session::HoldOffIdleSleep() {
    // While a file downloads and on the way to the next: not while paused, not after the package
    // completed or failed, not at exit. A file the kit just finished is completed at the next
    // poll, which decides.
    betweenFiles_ = betweenFiles_ && activity_ == DownloadActivity::Idle && !exiting_;
    const bool completing = !exiting_ && shared_->state.load() == SESSION_FINISHED;
    // After file 1 of 2 the activity is Idle and betweenFiles_ keeps the hold. Once file 2 is
    // Running the line above clears the flag, and only another CompleteFile can set it again.
    idleSleep_.Hold(activity_ == DownloadActivity::Running || completing || betweenFiles_);
}

// ---- the information table

void Session::SyncStartTimes() {
    for (size_t row = 0; row < kFileTableEntries; ++row) {
        // Zero means no start was recorded, and the row keeps the time it has.
        if (shared_->startedMs[row].load() != 0) {
            info_.rows[row].started = shared_->StartedAt(row);
        }
    }
}

// Gives the caller a copy of the table, with the current row brought up to date first if its file
// is downloading. Other rows keep their last texts.
void Session::SnapshotInfoTable(UrlInfoTable& out) {
    SyncStartTimes();
    const DLBT_HANDLE downloader = shared_->downloader.load();
    const int32_t current = shared_->files.current_index.load();
    const kit::PollStatusRead oneRead(downloader);
    // The kit is asked last, after the session's own state has shown that a file is in progress.
    if (shared_->files.list.file_count >= 1 && shared_->state.load() == SESSION_DOWNLOADING &&
        current >= 1 && DLBT_Downloader_GetState(downloader) == DLBT_STATE_DOWNLOADING) {
        RefreshInfoRow(info_.rows[static_cast<size_t>(current - 1)], QDateTime::currentDateTime(),
                       ReadFigures(downloader));
    }
    out = info_;
}

// ---- the exit sequence

bool Session::Exit() {
    // Returns false only when the user chooses to stay. The question is asked only while a
    // downloader exists whose content is not complete.
    if (exiting_) {
        return true;
    }
    const DLBT_HANDLE downloader = shared_->downloader.load();
    if (downloader != nullptr && !Complete(DLBT_Downloader_GetState(downloader)) && !AskToExit()) {
        return false;
    }
    ExitWithoutAsking();
    return true;
}

bool Session::AskToExit() {
    // While this is set, FinishSession knows that a question is open and dismisses it when the
    // package completes meanwhile.
    asking_ = true;
    const bool yes = view_.AskYesNo(
        Text("下载尚未完成，如果现在退出下次开启后将会继续上次下载，确定退出?"), Text("提示"));
    asking_ = false;
    return yes;
}

void Session::ExitWithoutAsking() {
    // Also when the exit began while the question was open (a signal).
    if (exiting_) {
        return;
    }
    // Set before everything else, because UpdateActivity and the delayed follow-ups go by it.
    exiting_ = true;
    pollTimer_.stop();
    UpdateActivity();
    view_.HideForExit();
    StopWorker();
    // Needs no follow-up of its own: InBackground counts the release, and WhenSettled waits for
    // that count.
    ReleaseDownloader();
    // The view closes when all background work has ended, or at the exit bound if some of it hangs
    // on.
    WhenSettled(std::chrono::steady_clock::now() + options_.exitBound, [this] { view_.Close(); });
}

// ---- continuations

FetchPolicy Session::StoppableFetchPolicy() const {
    // A copy of the configured policy with the session's stop token, so that StopWorker can break
    // off the fetches made with it.
    FetchPolicy policy = options_.fetchPolicy;
    policy.stop = closing_.get_token();
    return policy;
}

void Session::AfterPause(std::function<void()> then) {
    // Tied to context_, so the timer does not fire once that object is gone.
    QTimer::singleShot(kReleasePause, &context_, std::move(then));
}

// Runs `work` on a lane and then `then` back on the session's side through the mailbox. The count
// goes up before the post and down in the follow-up, so it covers the time in which the work is
// done but its follow-up has not run.
void Session::InBackground(Lane lane, std::function<void()> work, std::function<void()> then) {
    ++pendingBackground_;
    executor_.Post(lane,
                   [work = std::move(work), then = std::move(then), mailbox = mailbox_, this] {
                       work();
                       mailbox->Post([this, then] {
                           // Lowered before `then`, which may itself start background work and
                           // count it.
                           --pendingBackground_;
                           if (then) {
                               then();
                           }
                       });
                   });
}

void Session::WhenSettled(std::chrono::steady_clock::time_point deadline,
                          std::function<void()> then) {
    // Both tests are needed: the count covers follow-ups still to be delivered, and Idle covers
    // tasks posted straight to the executor, such as DownloadFiles. The deadline wins over both.
    if ((pendingBackground_ == 0 && executor_.Idle()) ||
        std::chrono::steady_clock::now() >= deadline) {
        then();
        return;
    }
    // Looks again by timer instead of blocking, so the mailbox can still deliver the follow-ups
    // being waited for.
    QTimer::singleShot(kSettleCheck, &context_,
                       [this, deadline, then = std::move(then)] { WhenSettled(deadline, then); });
}

}  // namespace session
