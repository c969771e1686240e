/*
 * Turns the session's view calls into lines on an Output and answers its questions on the spot, so
 * a session runs with nobody at a screen. Control goes back through the three events: Start
 * becoming enabled, the outcome, and the close. They are called unchecked and must all be set,
 * since an empty std::function throws when called.
 */
#include "HeadlessView.h"

#include "platform/PowerOff.h"
#include "platform/TextCodec.h"

namespace headless {
namespace {

using Clock = std::chrono::steady_clock;
using session::SessionOutcome;

QString OutcomeText(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::Finished:
            return QStringLiteral("finished");
        case SessionOutcome::FileFailed:
            return QStringLiteral("a file failed");
        case SessionOutcome::NoSpace:
            return QStringLiteral("too little disk space");
        case SessionOutcome::NoInformation:
            return QStringLiteral("no downloader-information file");
        case SessionOutcome::KitFailed:
            return QStringLiteral("the BitTorrent kit did not start");
    }
    // Reached only by a value outside the cases above; the end line then names no reason.
    return {};
}

}  // namespace

HeadlessView::HeadlessView(Output& output, QString saveFolder, Events events)
    : output_(output), saveFolder_(std::move(saveFolder)), events_(std::move(events)) {}

void HeadlessView::ShowStatus(const QString& text) {
    output_.Line(QStringLiteral("status: ") + text, Clock::now());
}

void HeadlessView::ShowProgress(int position, const QString& label) {
    // The label goes in last, so a percent sign in it is not taken for a placeholder.
    output_.Line(QStringLiteral("progress: %1 %2").arg(position).arg(label), Clock::now());
}

void HeadlessView::ShowSavePath(const std::filesystem::path& folder) {
    output_.Line(QStringLiteral("save folder: ") + PathToText(folder), Clock::now());
}

void HeadlessView::EnableButton(session::Button button, bool enabled) {
    // Only Start becoming enabled matters here, and each such call raises the event again: nothing
    // remembers an earlier one.
    if (button == session::Button::Start && enabled) {
        events_.startEnabled();
    }
}

std::optional<QString> HeadlessView::ChooseFolder(const QString&) {
    // With no folder given the answer is no choice at all, not an empty path.
    if (saveFolder_.isEmpty()) {
        return std::nullopt;
    }
    return saveFolder_;
}

bool HeadlessView::ConfirmSaveFolder(const std::filesystem::path& folder) {
    output_.Line(QStringLiteral("confirm: ") + PathToText(folder) + QStringLiteral(" -> OK"),
                 Clock::now());
    return true;
}

void HeadlessView::ShowResult(const session::PackageResult& result) {
    // Taken once for all rows, so with timings on each row shows the time since the call began,
    // not its own.
    const auto start = Clock::now();
    for (size_t k = 0; k < result.rows.size(); ++k) {
        // The number is filled in first, counting from 1; the other three go in together, so a
        // title that holds "%3" stays as it is.
        output_.Line(QStringLiteral("result: %1 %2安装包%3 %4")
                         .arg(k + 1)
                         .arg(result.productTitle, result.rows[k].word,
                              PathToText(result.rows[k].targetPath)),
                     start);
    }
}

void HeadlessView::ShowMessage(const QString& text, const QString& caption) {
    output_.Line(QStringLiteral("message: %1: %2").arg(caption, text), Clock::now());
}

bool HeadlessView::AskYesNo(const QString& text, const QString& caption) {
    output_.Line(QStringLiteral("question: %1: %2 -> Yes").arg(caption, text), Clock::now());
    return true;
}

void HeadlessView::PowerOff() {
    // Taken before the request, so that the line's time covers the power-off call itself.
    const auto start = Clock::now();
    const std::error_code error = platform::PowerOffMachine();
    output_.Line(error ? QStringLiteral("power-off: not done (%1)")
                             .arg(QString::fromLocal8Bit(error.message().c_str()))
                       : QStringLiteral("power-off: requested"),
                 start);
}

void HeadlessView::SessionEnded(SessionOutcome outcome) {
    // The line goes out before the event, so it is already written if the handler ends the run.
    output_.Line(QStringLiteral("end: ") + OutcomeText(outcome), Clock::now());
    events_.ended(outcome);
}

void HeadlessView::Close() {
    events_.closed();
}

}  // namespace headless
