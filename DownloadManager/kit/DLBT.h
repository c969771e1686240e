#pragma once

// The BitTorrent download kit: one engine per process, one downloader per torrent. This header is
// all the rest of the program sees of it; the engine stays behind it.

#include <cstdint>

// An opaque downloader handle; null means none. The kit checks every handle against its own
// table and never dereferences it.
typedef struct DLBT_DownloaderTag* DLBT_HANDLE;

// The report function of the state hooks: (result code, downloader) -> sent.
typedef bool (*DLBT_REPORT_FUNCTION)(int32_t result, DLBT_HANDLE downloader);

// Told on a kit thread when a downloader's last wanted piece has passed its hash: the
// downloader and that moment in microseconds since 1970 (UTC).
typedef void (*DLBT_COMPLETION_FUNCTION)(DLBT_HANDLE downloader, int64_t unixMicroseconds);

struct StartParams {
    uint8_t startLSD = 1;                     // local peer discovery
    uint8_t startUPnP = 1;                    // UPnP and NAT-PMP port mapping
    uint8_t startDHT = 1;                     // DHT
    uint8_t fourthOption = 0;                 // unused
    uint16_t startPort = 9005;                // first listen port tried
    uint16_t endPort = 9015;                  // last listen port tried
    char privateProtocolIdentifier[20] = {};  // up to 19 bytes, zero-padded
};

struct DownloaderInfo {
    float progress = 0;            // percent
    uint32_t downloadRate = 0;     // bytes per second
    uint32_t uploadRate = 0;       // bytes per second
    uint64_t totalDownloaded = 0;  // bytes
    uint64_t totalUploaded = 0;    // bytes
};

// Kinds of peer connection in a PeerEntry.
enum : int32_t { PEER_TYPE_STANDARD = 0, PEER_TYPE_HTTP = 1, PEER_TYPE_UDP = 2 };

struct PeerEntry {
    int32_t type;          // PEER_TYPE_*
    int32_t downloadRate;  // bytes per second from the peer
    int32_t uploadRate;    // bytes per second to the peer
    uint64_t downloaded;   // bytes from the peer
    uint64_t uploaded;     // bytes to the peer
    char address[64];      // NUL-terminated
    char client[128];      // NUL-terminated
};

// One kit-allocated block: the count, then that many entries.
struct PeerList {
    int32_t count;
    PeerEntry entries[1];
};

// Kit state codes.
enum : int {
    DLBT_STATE_QUEUED = 0,
    DLBT_STATE_CHECKING = 1,
    DLBT_STATE_METADATA = 2,
    DLBT_STATE_DOWNLOADING = 3,
    DLBT_STATE_PAUSED = 4,
    DLBT_STATE_FINISHED = 5,
    DLBT_STATE_SEEDING = 6,
    DLBT_STATE_ALLOCATING = 7,
    DLBT_STATE_ERROR = 8,
};

void DLBT_SetReportCallback(DLBT_REPORT_FUNCTION report);

// The listener for finished downloads, null for none; it must return quickly and call no kit
// operation.
void DLBT_SetCompletionCallback(DLBT_COMPLETION_FUNCTION completed);

// Non-zero when the engine runs. One session per process; a start after DLBT_Shutdown starts a
// new one.
int DLBT_Startup(const StartParams* params);

// Saves every resume file and stops the engine, in a few seconds at most; downloaders of that
// engine are then unknown handles. Safe from any thread, the report function's included, and
// more than once; the process does it at exit in any case.
void DLBT_Shutdown();

// The NAT-traversal server (IPv4 text and port); only after a successful start. 0: taken.
int DLBT_AddHoleServer(const char* address, uint16_t port);

// Bytes per second; 0 or less is unlimited. Applied at once to the running session.
void DLBT_SetUploadSpeedLimit(int bytesPerSecond);
void DLBT_SetDownloadSpeedLimit(int bytesPerSecond);

// Starts the transfer of a torrent file into a save folder at once, resuming from the resume
// file when it exists. The seven trailing options are the kit's own. Null on failure.
DLBT_HANDLE DLBT_Downloader_Initialize(const char16_t* torrentFile, const char16_t* savePath,
                                       const char16_t* statusFile, int option1, int option2,
                                       int option3, int option4, int option5, int option6,
                                       int option7);

int DLBT_Downloader_GetState(DLBT_HANDLE downloader);
uint64_t DLBT_Downloader_GetTotalFileSize(DLBT_HANDLE downloader);
uint64_t DLBT_Downloader_GetDownloadedBytes(DLBT_HANDLE downloader);
float DLBT_Downloader_GetProgress(DLBT_HANDLE downloader);
uint32_t DLBT_Downloader_GetDownloadSpeed(DLBT_HANDLE downloader);

// 0: filled.
int DLBT_GetDownloaderInfo(DLBT_HANDLE downloader, DownloaderInfo* info);

// 0: the path of file `index` in the torrent, "\" separated, NUL-terminated in `length` units.
int DLBT_Downloader_GetFilePathName(DLBT_HANDLE downloader, int index, char16_t* buffer, int length,
                                    bool relative);

// Saves the resume state, removes the transfer, keeps the files. 0: released.
int DLBT_Downloader_Release(DLBT_HANDLE downloader, int flags);

// Stops the transfer for a while: its connections close, its files and the data it has stay, the
// resume file is saved, and the state reads DLBT_STATE_PAUSED until it resumes. A resume file
// does not keep the pause: the next Initialize starts the transfer. 0: paused.
int DLBT_Downloader_Pause(DLBT_HANDLE downloader);
// Goes on with a paused transfer from where it stood. 0: resumed.
int DLBT_Downloader_Resume(DLBT_HANDLE downloader);

// 0 with *list null when there are no peers; release a list with DLBT_FreeDownloaderPeerInfoList.
int DLBT_GetDownloaderPeerInfoList(DLBT_HANDLE downloader, PeerList** list);
void DLBT_FreeDownloaderPeerInfoList(PeerList* list);
