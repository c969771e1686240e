#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "kit/DLBT.h"

// What tests may see and turn inside the kit; in the test-only library kit_testing, never in
// the program.
namespace kit::testing {

struct SessionView {
    bool running = false;
    uint16_t listenPort = 0;
    int uploadRateLimit = 0;    // the engine's setting, 0 unlimited
    int downloadRateLimit = 0;  // the engine's setting, 0 unlimited
    bool dhtEnabled = false;
    uint64_t statusReads = 0;  // the engine's status reads of transfers since it started
};
SessionView Session();

// How often the resume files of running transfers are saved (30 s unless changed).
void SetResumeSaveInterval(std::chrono::seconds interval);

// The peer log's clock, seconds since 1970.
void SetPeerLogClock(std::function<int64_t()> clock);

// Takes the transfer out of the engine behind the kit's back, so that the kit's next use of it
// meets a real fault of the engine. True once the engine no longer has it.
bool DropFromEngine(DLBT_HANDLE downloader);

}  // namespace kit::testing
