#pragma once

// The process's one handler of SIGTERM, SIGINT and SIGHUP, shared by TerminationSignals (the
// program's clean end) and TerminationLatch (a step that must not be cut in half). It is
// installed while anything uses it, and the earlier handling is back once nothing does. A signal
// that comes is
//   - noted while a hold is taken;
//   - otherwise written as one byte to the watch pipe, when one is set;
//   - otherwise handled as before the handler was installed (by default: the process ends).
// The handler itself only touches atomics and the pipe.
namespace platform::termination {

// Counted: the first use installs the handler, the last one puts the earlier handling back.
void Use();
void Unuse();

// The write end of the pipe that signals go to when no hold is taken; -1: none. Starts the count
// of Watched() afresh.
void SetWatchPipe(int writeEnd);

// While any hold is taken, signals are only noted.
void Hold();
// Lets a hold go. When it was the last, returns the signal noted meanwhile (0 for none) and
// forgets it: the caller raises it again once it no longer uses the handler, so that it goes
// where it would have gone.
int Release();
// The first signal noted under the holds, 0 for none.
int Noted();
// Forgets the noted signal.
void ForgetNoted();
// How many signals came while the watch pipe was set, noted or not: once one did, the program's
// clean end is under way.
int Watched();

}  // namespace platform::termination
