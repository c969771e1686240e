#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "net/Handover.h"
#include "net/UpdateHost.h"

namespace headless {

// The version check of the headless program, on the check's thread. It never replaces the
// program (it never hands over): a newer downloader named by the information file is only told
// to `newer`, and the session then goes on as after a failed update. A file that cannot be
// fetched fails the check (host.UpdateCheckFailed()) as the window's check does. It fetches
// under the host's policy.
std::optional<Handover> ReportOnlyVersionCheck(
    UpdateHost& host,
    const std::function<void(const QString& version, const QString& address)>& newer);

}  // namespace headless
