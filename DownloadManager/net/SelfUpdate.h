#pragma once

#include "net/UpdateHost.h"

// Thread procedures of the self-update; each runs on a thread of its own.

// In a normal start: fetches the downloader-information file and compares its downloader
// version with this program's. No update needed: window.OnSessionReady(). Newer version: copies
// the program file to "<program>.bin", starts that copy with "bin_start;<update address>" and
// ends this process. Returns 0 when it ends without that.
int update_check_thread(UpdateHost& window);

// In the ".bin" copy: moves the program file to its ".bak" backup, fetches the new program into
// its place and starts it; when the fetch fails (or the new program's signature does not
// verify) puts the backup back and starts it with "updateFailed;start". Ends this process after
// the start; returns 0 when it fails before that.
int self_update_thread(UpdateHost& window);
