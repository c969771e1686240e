#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "net/InformationFile.h"

namespace session {

// Entries of result_codes.
enum : int32_t {
    FILE_RESULT_FINISHED = 0,
    FILE_RESULT_FAILED = 1,
    FILE_RESULT_NOT_STARTED = 4,
};

// The package files of one session. The downloader-information file fills the list once, before
// any download starts. The worker writes target_paths[k] before it publishes current_index =
// k + 1; the poll writes result_codes and finished_count. Readers on other threads read
// current_index first and only the rows below it.
struct FileTable {
    FileTable() {
        for (auto& code : result_codes) {
            code.store(FILE_RESULT_NOT_STARTED, std::memory_order_relaxed);
        }
    }
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    DownloadFileList list;
    std::array<std::filesystem::path, kFileTableEntries>
        target_paths;  // where each file's content lands
    std::array<std::atomic<int32_t>, kFileTableEntries> result_codes;  // FILE_RESULT_*
    // Files whose downloader was created in this run; the current file is current_index - 1.
    std::atomic<int32_t> current_index{0};
    // Files dealt with in order.
    std::atomic<int32_t> finished_count{0};
};

}  // namespace session
