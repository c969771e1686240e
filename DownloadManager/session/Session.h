#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "config/DownloadSettings.h"
#include "config/ProductConfig.h"
#include "config/SettingsStore.h"
#include "net/Handover.h"
#include "net/HttpFetch.h"
#include "net/InformationFile.h"
#include "net/ReleaseTrust.h"
#include "net/UpdateHost.h"
#include "platform/IdleInhibitor.h"
#include "session/Executor.h"
#include "session/SessionView.h"
#include "session/SharedSession.h"
#include "session/StartMode.h"
#include "session/UiMailbox.h"
#include "session/UrlInfoTable.h"

namespace session {

// The version check of a normal start or the self-update of the ".bin" copy.
using UpdateProcedure = std::function<std::optional<Handover>(UpdateHost&)>;

struct SessionOptions {
    FetchPolicy fetchPolicy = kHttpFetchPolicy;  // the torrent archives and the information file
    std::chrono::milliseconds pollPeriod{2000};
    // How long the exit sequence waits for the background work to settle before the view closes
    // all the same.
    std::chrono::milliseconds exitBound{15000};
    // The version check of a normal start and the self-update of the ".bin" copy; each runs off
    // the UI thread and reaches the session through the host.
    UpdateProcedure versionCheck;
    UpdateProcedure selfUpdate;
    // What the program does with their hand-over, on their thread: it ends the process (or
    // returns, to go on, when the hand-over's program could not be started).
    std::function<void(const Handover&)> handOver;
    // Told how long each poll of the timer took.
    std::function<void(std::chrono::microseconds)> polled;
};

// The download session of one product without a window: the data model, the window's operations
// and the poll, the worker that hands the files to the kit, completion and the exit sequence. It
// lives on the UI thread, which a Qt event loop runs; what it shows goes to the view. While it runs
// nothing here waits on the UI thread: the fetches, the releases and the worker run on the
// executor's lanes and answer through the mailbox, and the pauses are timers. Only the destructor
// waits: it joins the lanes (see ~Session).
class Session : public InfoTableSource {
  public:
    Session(ProductConfig product, SessionView& view, SessionOptions options);
    // Stops the background work and joins it. After the exit sequence that finds nothing left to
    // wait for; otherwise each task ends within its own bound once stopped: a fetch within a
    // second, a release within the kit's 10 s wait for the resume file, the worker at its next
    // step, a self-update once its swap is finished or undone. Waited for rather than let go,
    // because those threads use the kit and the logging, which end with the run.
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The window's set-up without its widgets: the save folder, the start mode's first step, the
    // poll timer, the published window, the start report and the kit.
    void SetUp(const StartOptions& start);

    // Timer 1: shows the current downloader's progress and acts on the session state.
    void Poll();
    // The start button: confirmation, then the worker.
    void StartDownload();
    // The folder button.
    void ChooseSaveFolder();
    // The exit menu item. False when the user chose to keep downloading; otherwise the sequence
    // runs and ends with the view's Close().
    bool Exit();
    // The exit as the exit item runs it once its question is answered yes (a signal to end).
    void ExitWithoutAsking();
    // The pause menu item: pauses the current file's download while it runs, resumes it while it
    // is paused, and does nothing otherwise. Nothing is released or reported.
    void TogglePause();

    void SetStatusText(const QString& text);
    // The update check failed: the status line says so, the report with result 6 goes out and the
    // view hears it; nothing else follows.
    void UpdateCheckFailed();
    // No update is needed: shows the package size and loads the session information; `then`
    // runs after the answer.
    void OnSessionReady(std::function<void()> then = {});

    // The session information (the window's WM_USER+3): settings, the information file, the
    // between-files event, the limits, the settings version. The fetch runs off this thread;
    // `answer` gets 1 when the download may proceed and 0 when the file could not be had.
    void PrepareDownload(std::function<void(int)> answer);
    // Whether the session can start with this file list (nothing: it could not be had).
    int ApplyInformation(const std::optional<DownloadFileList>& files);

    // Registers the reports, starts the kit and names the NAT-traversal server.
    bool StartKit();
    // Reports and releases the current downloader; `then` runs once the kit let it go.
    void ReleaseDownloader(std::function<void()> then = {});

    void SnapshotInfoTable(UrlInfoTable& out) override;

    SettingsStore& settings() { return store_; }
    const DownloadSettings& downloadSettings() const { return settings_; }
    const ProductConfig& product() const { return product_; }
    const FileTable& files() const { return shared_->files; }
    int32_t state() const { return shared_->state.load(); }
    DLBT_HANDLE downloader() const { return shared_->downloader.load(); }
    DownloadActivity activity() const { return activity_; }

  private:
    void FinishSetUp();
    void StartUpdateThread(const UpdateProcedure& procedure, const QString& updateAddress);
    void PollState(DLBT_HANDLE downloader);
    void PollDownloading(DLBT_HANDLE downloader);
    // The first downloading poll of a file: false when the file ended for lack of space.
    bool CheckFreeSpace();
    void EndForLackOfSpace();
    void CompleteFile();
    void FinishSession();
    void FailCurrentFile();
    void FileFailedBeforeDownload(uint32_t position);
    void StopWorker();
    void SyncStartTimes();
    bool AskToExit();
    // Tells the view when the activity the session state implies changed.
    void UpdateActivity();
    void HoldOffIdleSleep();
    // The executor's lanes: each kind of work has its own, so that a release (about 10 s) never
    // waits behind a fetch of the product server (up to 10 attempts of 60 s), and a worker run
    // begins only once the last one has returned.
    enum Lane : size_t { kFetchLane, kReleaseLane, kWorkerLane, kLaneCount };

    void AfterPause(std::function<void()> then);
    // `work` on the lane, then `then` on the UI thread (dropped once the session has gone).
    void InBackground(Lane lane, std::function<void()> work, std::function<void()> then);
    // `then` once the lanes are idle and every continuation ran, or at the deadline.
    void WhenSettled(std::chrono::steady_clock::time_point deadline, std::function<void()> then);
    // The session's fetch policy, stopped when the session closes.
    FetchPolicy StoppableFetchPolicy() const;

    const ProductConfig product_;
    SessionView& view_;
    const SessionOptions options_;
    DownloadSettings settings_;
    SettingsStore store_;
    std::shared_ptr<SharedSession> shared_;
    UrlInfoTable info_;  // the UI thread's; the start times come from shared_
    std::filesystem::path tempFolder_;
    AcceptedRelease release_;  // the information file's, which every archive must carry
    bool selfUpdateCopy_ = false;
    bool exiting_ = false;
    DownloadActivity activity_ = DownloadActivity::Idle;
    bool paused_ = false;        // the player paused the current file's download
    bool asking_ = false;        // the exit question is open
    bool betweenFiles_ = false;  // a file completed and the next one is on its way
    platform::IdleInhibitor idleSleep_;

    QObject context_;  // where queued calls and pauses run; they go with the session
    QTimer pollTimer_;
    std::shared_ptr<UiMailbox> mailbox_;
    std::stop_source closing_;
    int pendingBackground_ = 0;      // InBackground continuations still to run
    Executor executor_{kLaneCount};  // last: its threads are joined before the rest goes
};

}  // namespace session
