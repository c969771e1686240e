#pragma once

#include <cstdint>

// The user's settings as the program holds them; the settings store mirrors all but
// ShutdownWhenDone and FileCount.
struct DownloadSettings {
    uint32_t UploadLimit = 0;  // KB/s
    uint8_t IsUploadLimit = 0;
    uint32_t DownLoadLimit = 0;  // KB/s
    uint8_t IsDownLoadLimit = 0;
    uint8_t UseP2P = 1;
    uint8_t FileCheck = 1;
    uint8_t ShutdownWhenDone = 0;  // power off when all files are done; never stored
    uint8_t UserReport = 0;
    uint32_t FileCount = 1;  // from the downloader-information file; survives a reset

    bool operator==(const DownloadSettings&) const = default;
};
