#pragma once

#include <cstdint>

namespace session {

// Where the session stands with the current file; stored as a 32-bit number.
enum SessionState : int32_t {
    SESSION_FAILED = 8,        // the kit reported failure; the next poll runs the failure actions
    SESSION_PREPARING = 9,     // initial value; no downloader yet
    SESSION_FINISHED = 10,     // the kit reported the file complete; the next poll completes it
    SESSION_DOWNLOADING = 11,  // a downloader exists for the current file; polls show progress
    SESSION_CLOSED = 13,       // the current file was dealt with; polls do nothing
};

}  // namespace session
