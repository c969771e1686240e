#pragma once

#include <QString>

#include <chrono>
#include <filesystem>
#include <string>

#include "net/HttpFetch.h"
#include "net/ReleaseTrust.h"

// What the update check and the self-update need of the main window. The window implements it;
// the procedures reach the window only through it.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;

    // Shows a text in the status line. Setting "更新检查失败!" also sends the statistics report
    // with result 6 and no downloader: that is the window's part.
    virtual void SetStatusText(const QString& text) = 0;

    // No update is needed: shows the expected package size and loads the session information.
    virtual void OnSessionReady() = 0;

    // The address of the downloader-information file.
    virtual QString ConfigureFileDownloadUrl() const = 0;

    // In the self-update copy: the new program's address from its command line.
    virtual QString UpdateAddress() const = 0;

    // The keys and rules the information file and a new program are checked with.
    virtual ReleaseTrust Trust() const = 0;

    // The running program file.
    virtual std::filesystem::path ProgramPath() const;

    // This program's version, which the server's version is compared with.
    virtual QString ProgramVersion() const;

    // How the update check and the self-update fetch: kHttpFetchPolicy unless the window gives
    // its own, whose stop ends them when the program closes.
    virtual FetchPolicy UpdateFetchPolicy() const;

    // How long the self-update's copy waits for the new program to say that it came up.
    virtual std::chrono::milliseconds CameUpBound() const { return std::chrono::seconds(30); }
};
