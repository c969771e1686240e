#include "Logging.h"

#include <glog/logging.h>

#include "platform/TextCodec.h"
#include "platform/UserPaths.h"
#include "session/EnsureFolder.h"

namespace session {

void SetUpLogging(const std::string& productName, const std::string& programPath) {
    platform::SetProductName(productName);
    const std::string folder = platform::ProductTempFolder();
    FLAGS_log_dir = folder;
    // The log files are the user's alone, like everything else in the folder.
    FLAGS_logfile_mode = 0600;
    EnsureFolder(ansi_to_wide(folder.c_str()));
    // The library keeps the text it is given for the life of the process.
    static const std::string program = programPath;
    google::InitGoogleLogging(program.c_str());
}

}  // namespace session
