#pragma once

#include <QString>

#include <functional>

namespace dialogs {

// Starts an installer with its working folder: a file the user may execute is run directly
// (never through a shell), anything else, and a file that does not run, is handed to the
// desktop's opener. Answers whether either started it. Only a regular file of the player's own
// that no other user may write is started at all (not a link, nor another user's file planted
// in a shared folder); anything else is logged and answers false.
bool LaunchInstaller(const QString& file, const QString& workingFolder);

// What starts installers: LaunchInstaller unless tests put a function of their own in its
// place (an empty function puts LaunchInstaller back). Returns the previous one.
using InstallerLauncher = std::function<bool(const QString& file, const QString& workingFolder)>;
InstallerLauncher SetInstallerLauncher(InstallerLauncher launcher);

// Starts the installer through the current launcher.
bool StartInstaller(const QString& file, const QString& workingFolder);

}  // namespace dialogs
