#include "kit/detail/KitState.h"

#include "kit/DLBT.h"

namespace kit {

int KitState(const EngineStatus& status) {
    if (status.hasError) {
        return DLBT_STATE_ERROR;
    }
    if (status.paused) {
        return status.autoManaged ? DLBT_STATE_QUEUED : DLBT_STATE_PAUSED;
    }
    switch (static_cast<EngineState>(status.state)) {
        case EngineState::CheckingFiles:
        case EngineState::CheckingResumeData:
            return DLBT_STATE_CHECKING;
        case EngineState::DownloadingMetadata:
            return DLBT_STATE_METADATA;
        case EngineState::Downloading:
            return DLBT_STATE_DOWNLOADING;
        case EngineState::Finished:
            return DLBT_STATE_FINISHED;
        case EngineState::Seeding:
            return DLBT_STATE_SEEDING;
        case EngineState::Allocating:
            return DLBT_STATE_ALLOCATING;
    }
    // A state this engine version does not have: treat it as queued, not as a failure.
    return DLBT_STATE_QUEUED;
}

}  // namespace kit
