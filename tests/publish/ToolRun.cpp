/*
 * Runs a program for the tests and returns how it ended and what it wrote. RunTool forks, and the
 * child redirects its three standard streams to scratch files and starts the program under
 * timeout. The parent waits, then reads the files, so much output cannot block the child as a full
 * pipe would. RunPublish goes the same way with the built tool's path in front.
 */
#include "ToolRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ScratchFolder.h"

namespace publish_tests {

namespace fs = std::filesystem;

ToolResult RunTool(const std::vector<std::string>& arguments, const ToolOptions& options) {
    fixtures::ScratchFolder scratch;
    const fs::path in = scratch / "in", out = scratch / "out", err = scratch / "err";
    fixtures::WriteFile(in, options.input);
    std::vector<std::string> command = {"timeout", "--signal=KILL",
                                        std::to_string(options.lifetimeSeconds)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of command, which must not change until execvp has used
    // them.
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Runs in the child, so the test's own environment and working folder stay as they were.
        for (const auto& [name, value] : options.environment) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
        if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) {
            ::_exit(126);
        }
        if (!::freopen(in.c_str(), "r", stdin) || !::freopen(out.c_str(), "w", stdout) ||
            !::freopen(err.c_str(), "w", stderr)) {
            ::_exit(126);
        }
        ::close_range(3, ~0U, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ToolResult result;
    // timeout answers 137 when it had to kill the program.
    result.status = WIFEXITED(status) && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
    result.out = fixtures::ReadFile(out);
    result.err = fixtures::ReadFile(err);
    return result;
}

ToolResult RunPublish(const std::vector<std::string>& arguments, const ToolOptions& options) {
    std::vector<std::string> command = {TW_PUBLISH_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunTool(command, options);
}

fs::path DataFolder() {
    return fs::path(TW_PUBLISH_TESTS_DIR) / "data";
}

}  // namespace publish_tests
