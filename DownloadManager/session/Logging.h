#pragma once

#include <string>

namespace session {

// Start-up's logging: the product's temporary folder (TempFolder() followed by the product name)
// becomes the process's product folder and the log folder, is made sure to exist, and the logging
// library starts with the program's full path, naming its files after the program file.
void SetUpLogging(const std::string& productName, const std::string& programPath);

}  // namespace session
