#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "kit/DLBT.h"

// A test with the kit started in this process, its logs in a scratch folder.
class KitHarness : public ::testing::Test {
  protected:
    void SetUp() override;

    static std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }
    DLBT_HANDLE Download(const std::filesystem::path& torrent, const std::filesystem::path& save,
                         const std::filesystem::path& resume = {});

    // Polls the state every 50 ms like the window would, until `done` says so or the time is up;
    // returns the last state and records each new one.
    int PollUntil(DLBT_HANDLE downloader, const std::function<bool(int)>& done,
                  std::chrono::seconds limit, std::vector<int>* states = nullptr);
    int PollUntilComplete(DLBT_HANDLE downloader, std::vector<int>* states = nullptr) {
        return PollUntil(
            downloader,
            [](int state) { return state == DLBT_STATE_SEEDING || state == DLBT_STATE_ERROR; },
            std::chrono::seconds(90), states);
    }

    std::filesystem::path DataHome() const { return scratch_ / "data"; }
    std::filesystem::path TempHome() const { return scratch_ / "tmp"; }
    const fixtures::ScratchFolder& scratch() const { return scratch_; }

  private:
    fixtures::ScratchFolder scratch_;
};

// Waits up to `limit` for `condition`.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit);

// The results the kit sent through its report callback, from any thread, kept for the process.
class ReportLog {
  public:
    // Makes the kit report here.
    static void Listen();
    static std::vector<int32_t> Results();
    static int64_t Count(int32_t result);
};
