#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TrialHome.h"

// One run of tw-download-headless-demo with its own settings, temporary, data and runtime
// folders under `home`, its output kept in files there. Killed when the object goes.
class HeadlessProgram {
  public:
    HeadlessProgram(const std::filesystem::path& home, const std::vector<std::string>& arguments,
                    int lifetimeSeconds = 300);

    bool running() { return process_->running(); }
    void Kill();
    // The exit status once it ended by itself; nothing when it was still running after
    // `limit` (it is then killed) or died of a signal.
    std::optional<int> Wait(std::chrono::seconds limit);

    std::vector<std::string> Lines() const;
    // The last "progress:" position, -1 before the first.
    int Progress() const;
    // The milliseconds of every timed line (--timings) and of every poll.
    std::vector<double> Timings() const;
    int Polls() const;
    bool Has(const std::string& prefix) const;
    // The end of the output and of its error output, for a bad trial's reason.
    std::string Tail() const;

  private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    std::unique_ptr<fixtures::ChildProcess> process_;
};
