/*
 * Tries to start the successor and tells whether this process ends.
 */
#include "Handover.h"

#include "platform/ProcessLauncher.h"

bool StartSuccessor(const Handover& handover) {
    // An empty program short-circuits before any launch; 0 means started.
    if (handover.program.empty() ||
        platform::StartProgram(handover.program, handover.commandLine) == 0 ||
        !handover.notStarted) {
        return true;
    }
    handover.notStarted();
    return false;
}
