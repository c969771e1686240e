#pragma once

#include <QString>

namespace session {

// Makes sure a folder exists: when nothing, or something that is not a folder, is at `path`, one
// folder level is created (private to the user). A failure is logged and the caller goes on.
void EnsureFolder(const QString& path);

}  // namespace session
