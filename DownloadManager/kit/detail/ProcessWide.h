#pragma once

#include "kit/SourceCounters.h"
#include "kit/detail/PeerLog.h"
#include "kit/detail/SpeedLimits.h"
#include "kit/detail/StateHooks.h"

namespace kit {

// What the kit keeps for the whole process, whichever engine runs: it outlives every engine, so
// that one started after DLBT_Shutdown neither reports result 0 or 1 again nor takes new
// baselines, restarts the counters, writes the peer log's separator again or forgets the
// limits. Everything else belongs to the running engine and ends with it.
struct ProcessWide {
    StateHooks hooks;         // the once-only report flags and the baselines
    SourceCounters counters;  // only ever grow
    PeerLog peerLog;          // started once, then a pass at most once a minute
    SpeedLimits limits;       // as last set, handed to each engine as it starts
};

// Made at the first use. The engine's owner makes it first, so that it is destroyed after the
// engine's stop at exit.
ProcessWide& Process();

}  // namespace kit
