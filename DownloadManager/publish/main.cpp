// tw-publish: the publisher's side of the downloader: makes, signs and checks a release of a
// game's package, and reads the players' usage reports.
#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <map>

#include "publish/CommandLine.h"
#include "publish/Commands.h"

namespace {

const char kUsage[] =
    "Usage: tw-publish COMMAND [options]\n"
    "The publisher's side of the game-package downloader.\n\n"
    "  keygen    a minisign key pair and the product's updatePublicKey line\n"
    "  release   makes, signs and publishes a release of the package\n"
    "  resign    signs the current information file again with a new time\n"
    "  prune     removes the releases older than the last N\n"
    "  check     fetches the live server as the downloader would, and says what is wrong\n"
    "  stats     the usage report of statistics logs: summary.json and a page of plots\n\n"
    "'tw-publish COMMAND --help' describes a command.\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Maps each command name to the function that runs it. A new command needs an entry here and a
    // line in kUsage, which is not built from this map.
    const std::map<QString, std::function<int(const QStringList&)>> commands = {
        {QStringLiteral("check"), publish::RunCheck},
        {QStringLiteral("keygen"), publish::RunKeygen},
        {QStringLiteral("prune"), publish::RunPrune},
        {QStringLiteral("release"), publish::RunRelease},
        {QStringLiteral("resign"), publish::RunResign},
        {QStringLiteral("stats"), publish::RunStats},
    };
    // Only the program's path is dropped, so the command's function receives its own name as
    // element 0 and its options after it.
    const QStringList arguments = application.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments. No command has that name, so a
    // bare call ends in the usage text below.
    const QString name = arguments.value(0);
    // Help that was asked for goes to stdout and counts as success; the same text after a mistake
    // goes to stderr with the bad-usage code.
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return publish::kExitOk;
    }
    const auto command = commands.find(name);
    if (command == commands.end()) {
        if (!name.isEmpty()) {
            std::fprintf(stderr, "tw-publish: no command '%s'\n", name.toLocal8Bit().constData());
        }
        std::fputs(kUsage, stderr);
        return publish::kExitBadUsage;
    }
    return command->second(arguments);
}
