#pragma once

#include <QString>
#include <QStringList>

namespace session {

// How the program was started, from its command line.
enum class StartMode {
    Normal,        // the version check runs first
    SelfUpdate,    // the ".bin" copy that fetches the new program
    UpdateFailed,  // after a failed self-update: no version check
};

struct StartOptions {
    StartMode mode = StartMode::Normal;
    QString updateAddress;  // in self-update mode: where the new program is
};

// The address after the ';' holds at most this many characters; a longer one is not used.
inline constexpr qsizetype kUpdateAddressLength = 260;

// Reads the mode from the command line: the text right before its first ';' ending in
// "bin_start" (self-update, the rest being the update address) or in "updateFailed".
StartOptions ParseStartMode(const QString& commandLine);

// The command line as one text: the program and its arguments, separated by blanks.
QString CommandLineOf(const QStringList& arguments);

}  // namespace session
