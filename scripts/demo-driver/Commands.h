#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace demo {

// One line of the demo's own on standard output, "demo: <text>", at once.
void Say(const std::string& text);

// Runs `arguments` (no shell between), its standard output into `output`: its exit status, or
// -1 when it did not end by itself.
int Run(const std::vector<std::string>& arguments, const std::filesystem::path& output);

// Run, then its output's lines printed, each after `prefix`: its exit status.
int RunAndRelay(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                const std::string& prefix);

// The file's SHA-256 in hexadecimal; empty when it cannot be read.
std::string Sha256(const std::filesystem::path& file);

// Hands out the lines a running program adds to its output file, as they come.
class OutputRelay {
  public:
    explicit OutputRelay(std::filesystem::path file) : file_(std::move(file)) {}
    // Prints every new complete line, after `prefix`.
    void Pump(const std::string& prefix);

  private:
    std::filesystem::path file_;
    std::streamoff offset_ = 0;
};

}  // namespace demo
