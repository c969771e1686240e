/*
 * Default answers for hosts that do not override them: platform program path, built-in version,
 * shared fetch policy.
 */
#include "UpdateHost.h"

#include "config/Versions.h"
#include "platform/UserPaths.h"

std::filesystem::path UpdateHost::ProgramPath() const {
    return platform::ProgramPath();
}

QString UpdateHost::ProgramVersion() const {
    return QString::fromLatin1(kProgramVersion);
}

FetchPolicy UpdateHost::UpdateFetchPolicy() const {
    return kHttpFetchPolicy;
}
