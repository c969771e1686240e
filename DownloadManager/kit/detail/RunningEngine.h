#pragma once

#include <memory>

#include "kit/DLBT.h"
#include "kit/detail/Engine.h"

// The running engine: started by DLBT_Startup and stopped by DLBT_Shutdown, which the program
// calls at the end of its run; the stop at exit is only the fallback for a run that ends
// otherwise. Each operation holds the engine it was given for as long as it uses it, so a stop
// never takes the session away from under a caller; the engine ends when the last of them lets
// go. What must outlive an engine is in ProcessWide, not here.
namespace kit {

// Starts the engine on the first free listen port of the range. True when it runs; a second
// start finds it running, a start after a stop makes a new one.
bool StartEngine(const StartParams& params);

// The running engine, or null.
std::shared_ptr<Engine> RunningEngine();

// Saves every resume file and stops the engine, waiting at most a few seconds for the saves and
// for callers still inside an operation. From any thread; more than once is fine.
void StopEngine();

// Bytes per second, 0 or less unlimited: applied at once to the running engine and kept for one
// started later.
void SetUploadLimit(int bytesPerSecond);
void SetDownloadLimit(int bytesPerSecond);

}  // namespace kit
