#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "UniqueFd.h"

namespace platform {

// The lock that keeps a second copy of the program from running: a file named after the lock's
// name in the per-user runtime folder, held with flock for the life of the object. The kernel
// frees it when the process ends, also on a crash; children never inherit it.
class SingleInstanceLock {
  public:
    enum class Outcome {
        Acquired,       // this process holds the lock
        HeldElsewhere,  // another process holds it
        Unavailable,    // no lock could be had (see error())
    };

    // Tries once, without waiting.
    explicit SingleInstanceLock(std::string_view name);

    Outcome outcome() const { return outcome_; }
    std::error_code error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // The lock file's name for a lock name: characters other than letters, digits, '_' and '-'
    // are percent-encoded, so no name can climb out of the folder or hide the file.
    static std::string FileNameFor(std::string_view name);

  private:
    Outcome outcome_ = Outcome::Unavailable;
    std::error_code error_;
    std::filesystem::path path_;
    UniqueFd file_;
};

}  // namespace platform
