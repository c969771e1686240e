/*
 * Stands in for the user interface: the session's calls become timed lines in `lines_`, and its
 * questions are answered from public fields that a test sets beforehand. Tests then read the lines
 * back by exact text or by prefix. AskYesNo and DismissQuestion share `question_`, which is set
 * only while a held question's event loop runs.
 */
#include "RecorderView.h"

#include <QTimer>

using session::SessionOutcome;

std::string OutcomeName(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::Finished:
            return "finished";
        case SessionOutcome::FileFailed:
            return "file-failed";
        case SessionOutcome::NoSpace:
            return "no-space";
        case SessionOutcome::NoInformation:
            return "no-information";
        case SessionOutcome::KitFailed:
            return "kit-failed";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

void RecorderView::DownloadActivityChanged(session::DownloadActivity activity) {
    switch (activity) {
        case session::DownloadActivity::Idle:
            return Add("activity idle");
        case session::DownloadActivity::Running:
            return Add("activity running");
        case session::DownloadActivity::Paused:
            return Add("activity paused");
    }
}

void RecorderView::ShowProgress(int position, const QString& label) {
    Add("progress " + std::to_string(position) + " " + label.toStdString());
}

void RecorderView::EnableButton(session::Button button, bool enabled) {
    const bool start = button == session::Button::Start;
    (start ? startEnabled : folderEnabled) = enabled;
    Add(std::string(start ? "start" : "folder") + (enabled ? " on" : " off"));
}

std::optional<QString> RecorderView::ChooseFolder(const QString&) {
    Add("choose");
    return folderChoice;
}

bool RecorderView::ConfirmSaveFolder(const std::filesystem::path& folder) {
    Add("confirm " + folder.string());
    return confirm;
}

void RecorderView::ShowResult(const session::PackageResult& result) {
    Add("result");
    shownResult = result;
}

std::vector<std::string> RecorderView::ShownWords() const {
    std::vector<std::string> words;
    if (shownResult) {
        for (const session::ResultRow& row : shownResult->rows) {
            words.push_back(row.word.toStdString());
        }
    }
    return words;
}

void RecorderView::ShowMessage(const QString& text, const QString& caption) {
    Add("message " + caption.toStdString() + ": " + text.toStdString());
}

bool RecorderView::AskYesNo(const QString&, const QString& caption) {
    Add("ask " + caption.toStdString());
    if (!holdQuestion) {
        return yes;
    }
    // A held question answers no whatever `yes` says, also when the 60-second timer ends it. The
    // nested loop keeps events flowing, so the session can go on and call DismissQuestion
    // meanwhile. The pointer refers to a local and must be cleared before returning.
    QEventLoop open;
    question_ = &open;
    QTimer::singleShot(60000, &open, &QEventLoop::quit);
    open.exec();
    question_ = nullptr;
    return false;
}

// The line is recorded even when no question is open. Quitting only marks the loop: AskYesNo
// returns once the caller has gone back to it, so whatever the caller records next still comes
// first.
void RecorderView::DismissQuestion() {
    Add("dismiss");
    if (question_ != nullptr) {
        question_->quit();
    }
}

void RecorderView::PowerOff() {
    // Recorded before the callback, so the time is that of the request. An empty callback would
    // throw if called.
    Add("power-off");
    if (powerOff) {
        powerOff();
    }
}

void RecorderView::SessionEnded(SessionOutcome ended) {
    outcome = ended;
    Add("ended " + OutcomeName(ended));
}

std::vector<std::string> RecorderView::texts() const {
    std::vector<std::string> all;
    for (const Line& line : lines_) {
        all.push_back(line.text);
    }
    return all;
}

// Plain prefix match: "progress 2" finds 2 as well as 20 to 29.
std::vector<std::string> RecorderView::Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const Line& line : lines_) {
        if (line.text.rfind(prefix, 0) == 0) {
            found.push_back(line.text);
        }
    }
    return found;
}

// The whole text must match, so "status " finds only a cleared status, and repeats after the first
// are ignored.
std::optional<RecorderView::Clock::time_point> RecorderView::When(const std::string& text) const {
    for (const Line& line : lines_) {
        if (line.text == text) {
            return line.at;
        }
    }
    return std::nullopt;
}
