#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "session/PackageResult.h"

namespace session {

// The window's buttons that the session turns on and off.
enum class Button {
    Start,   // starts the download
    Folder,  // chooses the save folder
};

// How a session came to its end.
enum class SessionOutcome {
    Finished,       // every file is done (after the result or the power-off)
    FileFailed,     // a file failed; the remaining files are not downloaded
    NoSpace,        // the save folder's volume has too little free space
    NoInformation,  // the downloader-information file could not be had: the program closes
    KitFailed,      // the BitTorrent kit did not start: the program ends
};

// Whether a file's kit download runs, is paused by the player, or neither (an archive fetch,
// between files, after the package completed or failed, at exit).
enum class DownloadActivity { Idle, Running, Paused };

// What the session shows and asks. The window implements it with its controls and dialogs; every
// call comes on the session's (the UI) thread. Dialogs run modally inside the call.
class SessionView {
  public:
    virtual ~SessionView() = default;

    virtual void ShowStatus(const QString& text) = 0;
    // The progress bar's position (0 to 100, the bar clamps) and label, repainted at once.
    virtual void ShowProgress(int position, const QString& label) = 0;
    virtual void ShowSavePath(const std::filesystem::path& folder) = 0;
    virtual void EnableButton(Button button, bool enabled) = 0;
    // Set-up puts the program into the notification area.
    virtual void ShowTrayIcon() = 0;
    // The token of the window that a second copy may ask to raise; 0 when there is none.
    virtual uint32_t WindowToken() = 0;

    // The folder chooser; nothing when the user chose none.
    virtual std::optional<QString> ChooseFolder(const QString& title) = 0;
    // The save-folder confirmation: true for OK.
    virtual bool ConfirmSaveFolder(const std::filesystem::path& folder) = 0;
    // The download-result dialog; the result's installerStarted sends the report of an installer
    // started from it.
    virtual void ShowResult(const PackageResult& result) = 0;
    // A message box with an OK button.
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;
    // A message box with Yes and No: true for Yes.
    virtual bool AskYesNo(const QString& text, const QString& caption) = 0;
    // Closes the open AskYesNo box as if No were pressed (it still answers when its call
    // returns).
    virtual void DismissQuestion() = 0;
    // Every file is done and the user asked to power the machine off.
    virtual void PowerOff() = 0;

    virtual void SessionEnded(SessionOutcome outcome) = 0;
    // The update check failed; the status line already says so. The session goes no further.
    virtual void UpdateCheckFailed() {}
    // Called each time the activity changes; it starts Idle.
    virtual void DownloadActivityChanged([[maybe_unused]] DownloadActivity activity) {}
    // The exit sequence's first step: hide the window and leave the notification area.
    virtual void HideForExit() = 0;
    // The exit sequence is over: the program may end.
    virtual void Close() = 0;
};

}  // namespace session
