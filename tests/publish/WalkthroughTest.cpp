// The README's "From nothing to a passing check" run as it stands: its shell blocks, in a scratch
// home, with tw-publish's package files laid over /usr in a mount namespace of the run's own (so
// that /usr/share/tw-publish/nginx-site.conf is the installed template) and a PID namespace that
// ends whatever the commands left running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "PublishTool.h"
#include "ScratchFolder.h"

namespace publish_tests {
namespace {

namespace fs = std::filesystem;

// The ```sh blocks between the walkthrough's markers, in order.
std::string WalkthroughCommands() {
    const std::string readme = fixtures::ReadFile(
        fs::path(TW_PUBLISH_TESTS_DIR).parent_path().parent_path() / "README.md");
    const size_t begin = readme.find("<!-- walkthrough: begin -->");
    const size_t end = readme.find("<!-- walkthrough: end -->");
    if (begin == std::string::npos || end == std::string::npos) {
        return {};
    }
    const std::string part = readme.substr(begin, end - begin);
    std::string commands;
    const std::regex block("```sh\n([\\s\\S]*?)```");
    for (std::sregex_iterator it(part.begin(), part.end(), block), last; it != last; ++it) {
        commands += (*it)[1].str();
    }
    return commands;
}

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Walkthrough, FromNothingToAPassingCheckAsTheReadmeSaysIt) {
    const std::string commands = WalkthroughCommands();
    ASSERT_NE(commands.find("tw-publish check product.ini"), std::string::npos);
    fixtures::ScratchFolder scratch;
    // nginx's workers (nobody, when run as root) read the site in the home.
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const fs::path package = scratch / "package";
    const ToolResult installed = RunTool({"cmake", "--install", TW_BINARY_DIR, "--component",
                                          "publish", "--prefix", (package / "usr").string()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    fs::create_directories(scratch / "home");
    fixtures::WriteFile(scratch / "walkthrough.sh", "set -euo pipefail\n" + commands);

    std::vector<std::string> command = {"unshare", "--mount",      "--pid",
                                        "--fork",  "--kill-child", "--mount-proc"};
    if (::geteuid() != 0) {
        command.insert(command.begin() + 1, {"--user", "--map-root-user"});
    }
    command.insert(command.end(),
                   {"bash", "-c",
                    "mount -t overlay overlay -o lowerdir=" + (package / "usr").string() +
                        ":/usr /usr && exec bash " + (scratch / "walkthrough.sh").string()});
    ToolOptions options;
    options.environment = {{"HOME", (scratch / "home").string()}};
    options.lifetimeSeconds = 240;
    const ToolResult run = RunTool(command, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "check: "), 2) << run.out;
    EXPECT_EQ(Count(run.out, ", all passed"), 2) << run.out;
    EXPECT_EQ(Count(run.out, "FAIL"), 0) << run.out;
    EXPECT_EQ(Count(run.out, "\ntorrent "), 3) << run.out;
    EXPECT_NE(run.out.find("updatePublicKey="), std::string::npos);
    const fs::path game = scratch / "home" / "my-game";
    EXPECT_NE(run.out.find("1 reports from 1 machines"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(game / "report" / "index.html"));
    EXPECT_EQ(Count(fixtures::ReadFile(game / "logs" / "statistics.log"), "\n"), 1);
}

}  // namespace
}  // namespace publish_tests
