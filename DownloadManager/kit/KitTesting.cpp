/*
 * Gives tests a snapshot of the running engine and a few switches. The snapshot and the drop need
 * a running engine, while the interval and the clock are set outside it.
 */
#include "kit/KitTesting.h"

#include "kit/detail/ProcessWide.h"
#include "kit/detail/ResumeSaver.h"
#include "kit/detail/RunningEngine.h"

namespace kit::testing {

SessionView Session() {
    SessionView view;
    const auto engine = RunningEngine();
    // Without an engine the view keeps its defaults, with `running` false.
    if (!engine) {
        return view;
    }
    const Engine::Introspection inside = engine->Inspect();
    view.running = true;
    view.listenPort = inside.listenPort;
    view.uploadRateLimit = inside.uploadRateLimit;
    view.downloadRateLimit = inside.downloadRateLimit;
    view.dhtEnabled = inside.dhtEnabled;
    view.statusReads = inside.statusReads;
    return view;
}

void SetResumeSaveInterval(std::chrono::seconds interval) {
    ResumeSaver::SetInterval(interval);
}

void SetPeerLogClock(std::function<int64_t()> clock) {
    Process().peerLog.SetClock(std::move(clock));
}

bool DropFromEngine(DLBT_HANDLE downloader) {
    const auto engine = RunningEngine();
    return engine && engine->DropFromEngine(IdOf(downloader));
}

}  // namespace kit::testing
