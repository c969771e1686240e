#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace publish_tests {

using fixtures::RunTool;
using fixtures::ToolOptions;
using fixtures::ToolResult;

// tw-publish of this build with `arguments`.
ToolResult RunPublish(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// The source tree's folder of the publish tests' data.
std::filesystem::path DataFolder();

}  // namespace publish_tests
