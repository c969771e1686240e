#pragma once

// The kit state code of a transfer from what the engine says about it.
namespace kit {

// The engine's own transfer states, by value.
enum class EngineState : int {
    CheckingFiles = 1,
    DownloadingMetadata = 2,
    Downloading = 3,
    Finished = 4,
    Seeding = 5,
    Allocating = 6,
    CheckingResumeData = 7,
};

struct EngineStatus {
    bool hasError = false;
    bool paused = false;
    bool autoManaged = false;  // paused and auto-managed: waiting in the queue
    int state = 0;             // an EngineState value
};

// One of the DLBT_STATE_* codes.
int KitState(const EngineStatus& status);

}  // namespace kit
