// The kit's operations: each checks its handle against the engine's table, runs under the fault
// guard, and converts between the callers' types and the engine's.
#include "kit/DLBT.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/detail/CompletionNotice.h"
#include "kit/detail/EngineSettings.h"
#include "kit/detail/FaultGuard.h"
#include "kit/detail/PolledFigures.h"
#include "kit/detail/ProcessWide.h"
#include "kit/detail/RunningEngine.h"

namespace {

// Atomic because it can be set on one thread while a state poll reads it on another.
std::atomic<DLBT_REPORT_FUNCTION> reportFunction{nullptr};

using kit::HandleOf;
using kit::IdOf;

// Empty for no text and for text that is not valid UTF-16.
std::filesystem::path PathOf(const char16_t* text) {
    if (text == nullptr) {
        return {};
    }
    try {
        return std::filesystem::path(std::u16string(text));
    } catch (const std::exception&) {
        return {};
    }
}

// Nothing when the text cannot be converted, so that GetFilePathName fails rather than hand out a
// wrong name.
std::optional<std::u16string> WideOf(const std::string& utf8) {
    try {
        return std::filesystem::path(utf8).u16string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Operations whose 0 means success answer this when the engine fails inside them, so that a
// caller never takes an unfilled record for a filled one.
constexpr int kFaulted = -1;

// Nothing when no engine runs, when the handle is null, or when the engine has no figures for it;
// callers treat the three alike.
std::optional<kit::TransferFigures> FiguresOf(DLBT_HANDLE downloader) {
    const auto engine = kit::RunningEngine();
    if (!engine || downloader == nullptr) {
        return std::nullopt;
    }
    return engine->Figures(IdOf(downloader));
}

// The state and display figures: one read serves a whole poll (PollStatusRead).
std::optional<kit::TransferFigures> PollFiguresOf(DLBT_HANDLE downloader) {
    return kit::PolledFigures(downloader, [downloader] { return FiguresOf(downloader); });
}

// Copies NUL-terminated text into a fixed field, cut to fit.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    // One byte is kept for the terminator: a 70-byte text in the 64-byte address field keeps its
    // first 63 bytes.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The distributed hash table, started by DLBT_Startup for its flag, under a guard of its own.
void DLBT_DHT_Start() {
    // The guard here keeps a fault in the hash table's start from turning DLBT_Startup's answer
    // into a failure while the engine runs.
    KIT_GUARDED_VOID({
        if (const auto engine = kit::RunningEngine()) {
            engine->StartDht();
        }
    });
}

}  // namespace

void DLBT_SetReportCallback(DLBT_REPORT_FUNCTION report) {
    reportFunction = report;
}

void DLBT_SetCompletionCallback(DLBT_COMPLETION_FUNCTION completed) {
    kit::SetCompletionListener(completed);
}

int DLBT_Startup(const StartParams* params) {
    // Here 0 means failure, so a fault answers 0; kFaulted is non-zero and would read as a running
    // engine.
    return KIT_GUARDED(0, {
        if (params == nullptr || !kit::StartEngine(*params)) {
            return 0;
        }
        if (params->startDHT != 0) {
            DLBT_DHT_Start();
        }
        return 1;
    });
}

// An answer of 0 says only that an engine runs and that the address and port are well formed; no
// connection is made.
int DLBT_AddHoleServer(const char* address, uint16_t port) {
    return KIT_GUARDED(kFaulted, {
        // The engine has no client for such a server: it is checked, and nothing more.
        if (!kit::RunningEngine() || address == nullptr) {
            return -1;
        }
        return kit::ValidHoleServer(address, port) ? 0 : -1;
    });
}

void DLBT_SetUploadSpeedLimit(int bytesPerSecond) {
    KIT_GUARDED_VOID({ kit::SetUploadLimit(bytesPerSecond); });
}

void DLBT_SetDownloadSpeedLimit(int bytesPerSecond) {
    KIT_GUARDED_VOID({ kit::SetDownloadLimit(bytesPerSecond); });
}

// The seven options are accepted and ignored. A null torrent file is refused here, while a null
// save path or status file goes to the engine as an empty path.
DLBT_HANDLE DLBT_Downloader_Initialize(const char16_t* torrentFile, const char16_t* savePath,
                                       const char16_t* statusFile, int /*option1*/, int /*option2*/,
                                       int /*option3*/, int /*option4*/, int /*option5*/,
                                       int /*option6*/, int /*option7*/) {
    return KIT_GUARDED(DLBT_HANDLE(nullptr), {
        const auto engine = kit::RunningEngine();
        if (!engine || torrentFile == nullptr) {
            return DLBT_HANDLE(nullptr);
        }
        const auto id = engine->Add({PathOf(torrentFile), PathOf(savePath), PathOf(statusFile)});
        return id ? HandleOf(*id) : DLBT_HANDLE(nullptr);
    });
}

// Besides reading the state, each poll drives the state hooks and the peer log, so both depend on
// the caller polling. An unknown handle reads as DLBT_STATE_ERROR and skips both. The hooks and
// the log get functions instead of data, so the full record and the peer list are fetched only if
// they ask.
int DLBT_Downloader_GetState(DLBT_HANDLE downloader) {
    return KIT_GUARDED(0, {
        const auto figures = PollFiguresOf(downloader);
        if (!figures) {
            return static_cast<int>(DLBT_STATE_ERROR);
        }
        const int state = figures->state;
        kit::Process().hooks.OnState(state, downloader, reportFunction.load(),
                                     [downloader](DownloaderInfo& info) {
                                         // True only for a filled record, so the hooks can tell
                                         // one from a record left at its defaults.
                                         return DLBT_GetDownloaderInfo(downloader, &info) == 0;
                                     });
        kit::Process().peerLog.OnPoll([downloader] {
            PeerList* list = nullptr;
            // The result needs no check: the list stays null both on failure and when there are no
            // peers.
            DLBT_GetDownloaderPeerInfoList(downloader, &list);
            return kit::PeerListPtr(list);
        });
        return state;
    });
}

// Like the three getters below, answers 0 when there are no figures, so a caller needs the state
// to tell an unknown handle from a transfer that stands at 0.
uint64_t DLBT_Downloader_GetTotalFileSize(DLBT_HANDLE downloader) {
    return KIT_GUARDED(uint64_t(0), {
        const auto figures = PollFiguresOf(downloader);
        return figures ? figures->totalSize : 0;
    });
}

uint64_t DLBT_Downloader_GetDownloadedBytes(DLBT_HANDLE downloader) {
    return KIT_GUARDED(uint64_t(0), {
        const auto figures = PollFiguresOf(downloader);
        return figures ? figures->doneBytes : 0;
    });
}

float DLBT_Downloader_GetProgress(DLBT_HANDLE downloader) {
    return KIT_GUARDED(0.0f, {
        const auto figures = PollFiguresOf(downloader);
        return figures ? figures->progress : 0.0f;
    });
}

uint32_t DLBT_Downloader_GetDownloadSpeed(DLBT_HANDLE downloader) {
    return KIT_GUARDED(uint32_t(0), {
        const auto figures = PollFiguresOf(downloader);
        return figures ? figures->downloadRate : 0u;
    });
}

// Asks the engine directly instead of sharing the poll's read. The download rate is raised by 15
// percent, so 1000000 bytes per second is reported as 1150000, while
// DLBT_Downloader_GetDownloadSpeed gives the unscaled 1000000. On failure the record is left
// untouched.
int DLBT_GetDownloaderInfo(DLBT_HANDLE downloader, DownloaderInfo* info) {
    return KIT_GUARDED(kFaulted, {
        const auto figures = FiguresOf(downloader);
        if (!figures || info == nullptr) {
            return -1;
        }
        info->progress = figures->progress;
        // The record's rate counts what the wire carries besides the payload.
        info->downloadRate =
            static_cast<uint32_t>(static_cast<double>(figures->downloadRate) * 1.15);
        info->uploadRate = figures->uploadRate;
        info->totalDownloaded = figures->totalDownloaded;
        info->totalUploaded = figures->totalUploaded;
        return 0;
    });
}

int DLBT_Downloader_GetFilePathName(DLBT_HANDLE downloader, int index, char16_t* buffer, int length,
                                    bool relative) {
    return KIT_GUARDED(kFaulted, {
        const auto engine = kit::RunningEngine();
        if (!engine || downloader == nullptr || buffer == nullptr || length <= 0) {
            return -1;
        }
        const auto path = engine->FilePath(IdOf(downloader), index, relative);
        if (!path) {
            return -1;
        }
        const auto wide = WideOf(*path);
        if (!wide || wide->size() >= static_cast<size_t>(length)) {
            // The terminator needs a unit too: a path of 10 units fits a length of 11 but not 10.
            // A path that does not fit is refused, never cut, and the buffer stays as it was.
            return -1;
        }
        std::copy(wide->begin(), wide->end(), buffer);
        buffer[wide->size()] = u'\0';
        return 0;
    });
}

// The flags are ignored. Once released, the handle must not be expected to work in other
// operations.
int DLBT_Downloader_Release(DLBT_HANDLE downloader, int /*flags*/) {
    return KIT_GUARDED(kFaulted, {
        const auto engine = kit::RunningEngine();
        if (!engine || downloader == nullptr) {
            return -1;
        }
        return engine->Release(IdOf(downloader)) ? 0 : -1;
    });
}

int DLBT_Downloader_Pause(DLBT_HANDLE downloader) {
    // The conditional applies to the whole chain, so 0 needs a running engine, a handle and a
    // pause that succeeded.
    return KIT_GUARDED(kFaulted, {
        const auto engine = kit::RunningEngine();
        return engine && downloader != nullptr && engine->Pause(IdOf(downloader)) ? 0 : -1;
    });
}

int DLBT_Downloader_Resume(DLBT_HANDLE downloader) {
    return KIT_GUARDED(kFaulted, {
        const auto engine = kit::RunningEngine();
        return engine && downloader != nullptr && engine->Resume(IdOf(downloader)) ? 0 : -1;
    });
}

// *list is set to null first and to the block only once that is filled, so a caller never sees a
// partial list. The size is counted from the start of `entries`, because the struct already
// declares one: with 8-byte alignment an entry takes 224 bytes and three peers need 8 + 3 * 224 =
// 680.
int DLBT_GetDownloaderPeerInfoList(DLBT_HANDLE downloader, PeerList** list) {
    return KIT_GUARDED(kFaulted, {
        if (list == nullptr) {
            return -1;
        }
        *list = nullptr;
        const auto engine = kit::RunningEngine();
        if (!engine || downloader == nullptr) {
            return -1;
        }
        const auto peers = engine->Peers(IdOf(downloader));
        if (!peers) {
            return -1;
        }
        if (peers->empty()) {
            // No peers is a success with a null list, so callers must test the pointer and not
            // only the result.
            return 0;
        }
        const size_t bytes = offsetof(PeerList, entries) + peers->size() * sizeof(PeerEntry);
        auto* block = static_cast<PeerList*>(std::calloc(1, bytes));
        if (block == nullptr) {
            return -1;
        }
        block->count = static_cast<int32_t>(peers->size());
        PeerEntry* entries = block->entries;
        for (size_t i = 0; i < peers->size(); ++i) {
            const kit::PeerFigures& peer = (*peers)[i];
            PeerEntry& entry = entries[i];
            entry.type = peer.type;
            entry.downloadRate = peer.downloadRate;
            entry.uploadRate = peer.uploadRate;
            entry.downloaded = peer.downloaded;
            entry.uploaded = peer.uploaded;
            // The block came zeroed from calloc, so the bytes after each text's terminator are
            // zero as well.
            CopyText(entry.address, peer.address);
            CopyText(entry.client, peer.client);
        }
        *list = block;
        return 0;
    });
}

void DLBT_FreeDownloaderPeerInfoList(PeerList* list) {
    // Pairs with the calloc above; free ignores null, so the null list of a transfer without peers
    // may be passed too.
    std::free(list);
}

void DLBT_Shutdown() {
    KIT_GUARDED_VOID({ kit::StopEngine(); });
}
