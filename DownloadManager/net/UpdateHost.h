#pragma once

#include <QString>

#include <chrono>
#include <filesystem>
#include <string>

#include "net/HttpFetch.h"
#include "net/ReleaseTrust.h"

// What the update check and the self-update need of the program that runs them (the session
// implements it for the window and the headless program); the procedures reach the program only
// through it.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;

    // Shows a text in the status line.
    virtual void SetStatusText(const QString& text) = 0;

    // The update check failed (the information file could not be had, or the copy could not be
    // made or started): the host says so in the status line and sends the statistics report with
    // result 6 and no downloader; nothing else follows.
    virtual void UpdateCheckFailed() = 0;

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

    // How the update check and the self-update fetch: kHttpFetchPolicy unless the host gives its
    // own, whose stop ends them when the program closes.
    virtual FetchPolicy UpdateFetchPolicy() const;

    // How long the self-update's copy waits for the new program to say that it came up.
    virtual std::chrono::milliseconds CameUpBound() const { return std::chrono::seconds(30); }
};
