#include "kit/KitTesting.h"

#include "kit/Engine.h"
#include "kit/PeerLog.h"

namespace kit::testing {

SessionView Session() {
    SessionView view;
    Engine* engine = Engine::Running();
    if (engine == nullptr) {
        return view;
    }
    const Engine::Introspection inside = engine->Inspect();
    view.running = true;
    view.listenPort = inside.listenPort;
    view.uploadRateLimit = inside.uploadRateLimit;
    view.downloadRateLimit = inside.downloadRateLimit;
    view.dhtEnabled = inside.dhtEnabled;
    view.holeServer = inside.holeServer;
    return view;
}

void SetResumeSaveInterval(std::chrono::seconds interval) {
    Engine::SetResumeSaveInterval(interval);
}

void SetPeerLogClock(std::function<int64_t()> clock) {
    ProcessPeerLog().SetClock(std::move(clock));
}

bool DropFromEngine(DLBT_HANDLE downloader) {
    Engine* engine = Engine::Running();
    return engine != nullptr && engine->DropFromEngine(IdOf(downloader));
}

}  // namespace kit::testing
