#include "HeadlessRun.h"

#include <QCoreApplication>
#include <QTimer>

#include "headless/VersionReport.h"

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
    return EXIT_FILE_FAILED;
}

session::SessionOptions SessionOptionsFor(const HeadlessOptions& options, Output& output) {
    session::SessionOptions sessionOptions;
    sessionOptions.fetchPolicy = options.fetchPolicy;
    // As the window's, though this program's check never hands over.
    sessionOptions.handOver = session::EndForHandover;
    sessionOptions.versionCheck = [&output](UpdateHost& host) {
        return report_only_version_check(host, [&output](const QString& version,
                                                         const QString& address) {
            output.Line(
                QStringLiteral("newer downloader: %1 at %2 (not installed)").arg(version, address));
        });
    };
    if (options.timings) {
        sessionOptions.polled = [&output](std::chrono::microseconds took) {
            output.Line(
                QStringLiteral("poll: %1 ms").arg(double(took.count()) / 1000.0, 0, 'f', 3));
        };
    }
    return sessionOptions;
}

}  // namespace

HeadlessRun::HeadlessRun(const session::StartUp& startUp, const HeadlessOptions& options)
    : options_(options),
      start_(startUp.start),
      output_(options.timings),
      view_(output_, options.saveFolder, startUp.product.ProductTitle,
            HeadlessView::Events{[this] { Start(); },
                                 [this](SessionOutcome outcome) { Ended(outcome); },
                                 [this] { QCoreApplication::exit(status_); }}),
      session_(startUp.product, view_, SessionOptionsFor(options, output_)) {}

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

void HeadlessRun::EndBySignal() {
    if (!ending_) {
        ending_ = true;
        status_ = EXIT_STOPPED_BY_SIGNAL;
    }
    session_.ExitWithoutAsking();
}

void HeadlessRun::Ended(SessionOutcome outcome) {
    if (ending_) {
        return;
    }
    ending_ = true;
    status_ = StatusOf(outcome);
    QTimer::singleShot(0, &context_, [this] { session_.Exit(); });
}

}  // namespace headless
