#include "Logging.h"

#include <glog/logging.h>

#include <exception>
#include <filesystem>

#include "platform/CreateFolder.h"
#include "platform/UserPaths.h"

namespace session {
namespace {

// Makes sure a folder exists: when nothing, or something that is not a folder, is at `path`, one
// folder level is created (private to the user). A failure is logged and start-up goes on.
void EnsureFolder(const std::filesystem::path& path) {
    try {
        if (!platform::IsFolder(path) && platform::CreateFolder(path)) {
            LOG(ERROR) << "Create Directory Failed!";
        }
    } catch (const std::exception&) {
        LOG(ERROR) << "Create Directory throw exception.";
    }
}

}  // namespace

void SetUpLogging(const std::string& productName, const std::string& programPath) {
    platform::SetProductName(productName);
    const std::string folder = platform::ProductTempFolder();
    FLAGS_log_dir = folder;
    // The log files are the user's alone, like everything else in the folder.
    FLAGS_logfile_mode = 0600;
    EnsureFolder(folder);
    // The library keeps the text it is given for the life of the process.
    static const std::string program = programPath;
    google::InitGoogleLogging(program.c_str());
}

}  // namespace session
