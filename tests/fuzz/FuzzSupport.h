#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// Takes the input apart: pieces separated by a byte no piece holds, so the fuzzer can grow
// each piece on its own.
class Pieces {
  public:
    Pieces(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // The bytes up to the next separator (or the end).
    std::string_view Next(char separator = '\0') {
        const size_t end = rest_.find(separator);
        const std::string_view piece = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        return piece;
    }
    uint8_t Byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto byte = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// A private folder of this fuzzing process under the temporary folder, made once; empty on
// every call of Fresh().
class WorkFolder {
  public:
    explicit WorkFolder(std::string_view name);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Empties the folder and returns it.
    const std::filesystem::path& Fresh();

  private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// A broken promise of the code under test: reported like a sanitizer report, and the fuzzer
// keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

}  // namespace fuzz
