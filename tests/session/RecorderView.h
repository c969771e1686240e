#pragma once

#include <QEventLoop>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/SessionView.h"

// The session's view in tests: records every call as a line ("status <text>", "progress <n>
// <label>", "start on", "folder off", "confirm <folder>", "result", "message <caption>: <text>",
// "ask <caption>", "dismiss", "power-off", "ended <outcome>", "update check failed",
// "activity <idle|running|paused>", "hide", "close") with the time it came, and
// answers the dialogs as told.
class RecorderView : public session::SessionView {
  public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    // Answers.
    std::optional<QString> folderChoice;
    bool confirm = true;
    bool yes = true;
    // The question stays open, its event loop running, until dismissed ("dismiss"): then No.
    bool holdQuestion = false;
    std::function<void()> powerOff;  // what the power-off does (nothing by default)

    void ShowStatus(const QString& text) override { Add("status " + text.toStdString()); }
    void ShowProgress(int position, const QString& label) override;
    void ShowSavePath(const std::filesystem::path& folder) override {
        Add("save " + folder.string());
    }
    void EnableButton(session::Button button, bool enabled) override;
    void ShowTrayIcon() override { Add("tray"); }
    uint32_t WindowToken() override { return 0x1234; }
    std::optional<QString> ChooseFolder(const QString&) override;
    bool ConfirmSaveFolder(const std::filesystem::path& folder) override;
    void ShowResult(const session::PackageResult& result) override;
    void ShowMessage(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    void DismissQuestion() override;
    void PowerOff() override;
    void SessionEnded(session::SessionOutcome outcome) override;
    void UpdateCheckFailed() override { Add("update check failed"); }
    void DownloadActivityChanged(session::DownloadActivity activity) override;
    void HideForExit() override { Add("hide"); }
    void Close() override { Add("close"); }

    const std::vector<Line>& lines() const { return lines_; }
    std::vector<std::string> texts() const;
    // The lines that start with `prefix`.
    std::vector<std::string> Starting(const std::string& prefix) const;
    // When the first line equal to `text` came; nothing when none did.
    std::optional<Clock::time_point> When(const std::string& text) const;
    bool Has(const std::string& text) const { return When(text).has_value(); }

    bool startEnabled = false;
    bool folderEnabled = false;
    std::optional<session::SessionOutcome> outcome;
    bool closed() const { return Has("close"); }
    // What the result dialog was shown.
    std::optional<session::PackageResult> shownResult;
    // Its words, one per row.
    std::vector<std::string> ShownWords() const;

  private:
    QEventLoop* question_ = nullptr;
    void Add(std::string text) { lines_.push_back({std::move(text), Clock::now()}); }
    std::vector<Line> lines_;
};

// The outcome's name as the recorder writes it.
std::string OutcomeName(session::SessionOutcome outcome);
