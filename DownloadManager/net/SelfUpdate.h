#pragma once

#include <cstdint>
#include <optional>

#include "net/Handover.h"
#include "net/UpdateHost.h"

// The most a new downloader program may have.
inline constexpr int64_t kProgramMaxBytes = int64_t{256} << 20;

// Thread procedures of the self-update; each runs on a thread of its own and fetches under the
// host's UpdateFetchPolicy(). Neither ends the process: where it would end, it returns the
// hand-over, and the program ends itself from that thread. Nothing: the program goes on. A stop
// request ends either quietly, with the program file as it was, and it returns nothing.

// What the version check found in the downloader-information file.
struct DownloaderVersion {
    enum class Outcome { Current, Newer, FetchFailed, Stopped };
    Outcome outcome = Outcome::FetchFailed;
    QString serverVersion;    // empty when the file names none (logged)
    QString updateAddress;    // the new program's address, when newer; may be empty
    AcceptedRelease release;  // the information file's, when it was accepted
};

// Fetches the downloader-information file under the host's policy, checks its signature (a
// refused file counts as not fetched) and compares its downloader version with this program's;
// logs a missing or malformed version item. Shows nothing.
DownloaderVersion CheckDownloaderVersion(UpdateHost& host);

// In a normal start: fetches the downloader-information file and compares its downloader
// version with this program's. No update needed: host.OnSessionReady(). Newer version: copies
// the program file to "<program>.bin" and hands over to that copy with "bin_start;<update
// address>"; but when an update was tried less than an hour ago, it goes on as after a failed
// check (no update loop). A failed fetch or copy is host.UpdateCheckFailed(), and so is a copy
// that cannot be started (the hand-over's notStarted).
std::optional<Handover> update_check_thread(UpdateHost& host);

// In the ".bin" copy: keeps the program file as its ".bak" backup, fetches and checks the
// information file itself, fetches the new program into a private file beside the program,
// checks there that it is signed for its name, the information file's release and its announced
// version (newer than this one), and only then renames it over the program file and starts it.
// Until then the program file is never touched, so a failure or a kill at any moment leaves the
// old program in place. After the swap it waits at most CameUpBound() for the new program to say
// that it came up; a program that exits, crashes or stays silent is ended and the backup is put
// back. It hands over to the new program once that came up (nothing more to start), else to the
// old program with "updateFailed;start", also after a failure from the fetch on. A termination
// signal during the swap waits until the swap is finished or undone; the hand-over then starts
// nothing. Returns nothing when it fails before the fetch (the copy stays open with its status).
std::optional<Handover> self_update_thread(UpdateHost& host);

// What the program removes at start-up: hidden files ".<program>.XXXXXX" beside `program` that a
// killed self-update left, once nobody changed them for a few minutes.
void RemoveStaleUpdateFiles(const std::filesystem::path& program);
