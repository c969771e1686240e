/*
 * Drives a download session from start to exit with no user present. Exec() sets the session up
 * and enters the event loop; the view's events then lead to Start(), later to Ended(), and at last
 * to leaving the loop with the stored status. Starting and exiting are both queued on the event
 * loop, so the session is not re-entered from inside its own callback. The two flags make the
 * first start and the first ending count, and the exit status is fixed by whichever ending came
 * first.
 */
#include "HeadlessRun.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "headless/VersionReport.h"
#include "kit/DLBT.h"

namespace headless {
namespace {

using session::SessionOutcome;

int StatusOf(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::Finished:
            return EXIT_FINISHED;
        case SessionOutcome::FileFailed:
            return EXIT_FILE_FAILED;
        case SessionOutcome::NoSpace:
            return EXIT_NO_SPACE;
        case SessionOutcome::NoInformation:
            return EXIT_NO_INFORMATION;
        case SessionOutcome::KitFailed:
            return EXIT_KIT_FAILED;
    }
    // Reached only by a value outside the cases above, which then counts as a failure and not as
    // success.
    return EXIT_FILE_FAILED;
}

// The callbacks built here keep a reference to the output, so it must outlive the session that
// holds them. HeadlessRun ensures this by declaring output_ before session_, as members are
// destroyed in reverse order.
session::SessionOptions SessionOptionsFor(const HeadlessOptions& options, Output& output) {
    session::SessionOptions sessionOptions;
    sessionOptions.fetchPolicy = options.fetchPolicy;
    // As the window's, though this program's check never hands over.
    sessionOptions.handOver = session::EndForHandover;
    sessionOptions.versionCheck = [&output](UpdateHost& host) {
        return ReportOnlyVersionCheck(host, [&output](const QString& version,
                                                      const QString& address) {
            output.Line(
                QStringLiteral("newer downloader: %1 at %2 (not installed)").arg(version, address));
        });
    };
    if (options.timings) {
        // Microseconds are shown as milliseconds with three decimals: 1234 gives "poll: 1.234 ms".
        // Without the timings option the callback is left unset.
        sessionOptions.polled = [&output](std::chrono::microseconds took) {
            output.Line(
                QStringLiteral("poll: %1 ms").arg(double(took.count()) / 1000.0, 0, 'f', 3));
        };
    }
    return sessionOptions;
}

// The kit's own moment of a file's completion, which the 2-second poll notices only later: what
// a benchmark times a download by. One write, so the line never mixes with the others.
void PrintCompletion(DLBT_HANDLE, int64_t unixMicroseconds) {
    // The remainder is padded to six digits to keep its leading zeros: 5000123 prints as 5.000123,
    // not 5.123.
    std::printf("complete: %lld.%06lld\n", static_cast<long long>(unixMicroseconds / 1000000),
                static_cast<long long>(unixMicroseconds % 1000000));
    // Output to a pipe or file is buffered, so without the flush a reader would get the line late.
    std::fflush(stdout);
}

}  // namespace

HeadlessRun::HeadlessRun(const session::StartUp& startUp, const HeadlessOptions& options)
    : options_(options),
      start_(startUp.start),
      output_(options.timings),
      view_(output_, options.saveFolder,
            HeadlessView::Events{[this] { Start(); },
                                 [this](SessionOutcome outcome) { Ended(outcome); },
                                 [this] { QCoreApplication::exit(status_); }}),
      session_(startUp.product, view_, SessionOptionsFor(options, output_)) {
    DLBT_SetCompletionCallback(&PrintCompletion);
}

HeadlessRun::~HeadlessRun() {
    // The kit is told to drop the callback, so it is not left registered beyond this run.
    DLBT_SetCompletionCallback(nullptr);
}

// Set-up runs before the event loop does. Should the session end during it, the queued exit waits
// for the loop, whereas a direct QCoreApplication::exit() would have no effect yet.
int HeadlessRun::Exec() {
    session_.SetUp(start_);
    return QCoreApplication::exec();
}

// As a player would once the start button is enabled: the folder, the power-off switch, start.
void HeadlessRun::Start() {
    if (started_ || ending_) {
        return;
    }
    started_ = true;
    // The context object ties the queued call to this run: destroying context_ cancels it. It is
    // declared after session_ and so goes first. The folder and the power-off switch are set
    // before the download starts, so that it begins with them in place.
    QTimer::singleShot(0, &context_, [this] {
        if (!options_.saveFolder.isEmpty()) {
            session_.ChooseSaveFolder();
        }
        if (options_.powerOff) {
            session_.settings().SetShutdownWhenDone(true);
        }
        session_.StartDownload();
    });
}

// A signal after the session has ended keeps that ending's status, but the exit is still
// requested, this time without questions.
void HeadlessRun::EndBySignal() {
    if (!ending_) {
        ending_ = true;
        status_ = EXIT_STOPPED_BY_SIGNAL;
    }
    session_.ExitWithoutAsking();
}

// An ending reported after a signal or an earlier ending is ignored, which keeps the status
// already chosen.
void HeadlessRun::Ended(SessionOutcome outcome) {
    if (ending_) {
        return;
    }
    ending_ = true;
    status_ = StatusOf(outcome);
    QTimer::singleShot(0, &context_, [this] { session_.Exit(); });
}

}  // namespace headless
