#pragma once

#include <cstdio>
#include <string>

// Counts one row's trials and prints the row's line for bench/faults.sh:
//   row <name>: trials=N good=G bad=B
// A bad trial is printed as it happens, with what went wrong.
class TrialTally {
  public:
    explicit TrialTally(std::string row) : row_(std::move(row)) {}

    void Record(const std::string& trial, bool good, const std::string& why = {}) {
        Count(good);
        std::printf("  %-58s %s%s%s\n", trial.c_str(), good ? "good" : "BAD",
                    why.empty() ? "" : ": ", why.c_str());
        std::fflush(stdout);
    }

    // A good trial counted without a line of its own.
    void Count(bool good) {
        ++trials_;
        good ? ++good_ : ++bad_;
    }

    // Prints the row's line; the exit status of the driver.
    int Finish() const {
        std::printf("row %s: trials=%d good=%d bad=%d\n", row_.c_str(), trials_, good_, bad_);
        return bad_ == 0 && trials_ > 0 ? 0 : 1;
    }

  private:
    std::string row_;
    int trials_ = 0;
    int good_ = 0;
    int bad_ = 0;
};
