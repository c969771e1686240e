#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace publish_tests {

// How a program the test ran ended, and what it wrote.
struct ToolResult {
    int status = -1;  // its exit status; -1 when it was killed (or did not end in time)
    std::string out;
    std::string err;
};

struct ToolOptions {
    // Changes to the environment: a value sets the variable, nothing removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string input;               // its standard input (not a terminal)
    std::filesystem::path folder{};  // its working folder; the test's when empty
    int lifetimeSeconds = 120;       // killed after this
};

// Runs `arguments` (no shell between) to its end.
ToolResult RunTool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// tw-publish of this build with `arguments`.
ToolResult RunPublish(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// The source tree's folder of the publish tests' data.
std::filesystem::path DataFolder();

}  // namespace publish_tests
