/*
 * Runs the tw-publish program at the compiled-in TW_PUBLISH_PATH, placed ahead of the caller's
 * arguments, and locates the tests' data folder.
 */
#include "PublishTool.h"

namespace publish_tests {

ToolResult RunPublish(const std::vector<std::string>& arguments, const ToolOptions& options) {
    std::vector<std::string> command = {TW_PUBLISH_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunTool(command, options);
}

std::filesystem::path DataFolder() {
    return std::filesystem::path(TW_PUBLISH_TESTS_DIR) / "data";
}

}  // namespace publish_tests
