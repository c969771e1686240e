/*
 * Gives the sub-commands their shared argument handling and output, written in the locale's
 * encoding. ParseCommandLine and MissingOption answer an exit status when the command must end and
 * nothing when it may go on; their errors go through BadUsage, which prints the message with Fail
 * and then the usage.
 */
#include "CommandLine.h"

#include <cstdio>

namespace publish {

std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                    const QString& usage) {
    const QCommandLineOption help(QStringLiteral("help"));
    parser.addOption(help);
    // parse() only reports an error, where process() would print Qt's own message and exit.
    if (!parser.parse(arguments)) {
        return BadUsage(arguments.value(0), parser.errorText(), usage);
    }
    if (parser.isSet(help)) {
        std::fputs(usage.toLocal8Bit().constData(), stdout);
        return kExitOk;
    }
    return std::nullopt;
}

int Fail(const QString& command, const QString& message, int status) {
    // Both places are filled in one pass, so a "%1" inside the command or message is left alone.
    const QString line = QStringLiteral("tw-publish %1: %2\n").arg(command, message);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    return status;
}

int BadUsage(const QString& command, const QString& message, const QString& usage) {
    Fail(command, message, kExitBadUsage);
    std::fputs(usage.toLocal8Bit().constData(), stderr);
    return kExitBadUsage;
}

std::optional<int> MissingOption(const QCommandLineParser& parser,
                                 std::initializer_list<const QCommandLineOption*> required,
                                 const QString& command, const QString& usage) {
    for (const QCommandLineOption* option : required) {
        // An option given with an empty value counts as missing too.
        if (parser.value(*option).isEmpty()) {
            return BadUsage(command, QStringLiteral("--%1 is needed").arg(option->names().first()),
                            usage);
        }
    }
    return std::nullopt;
}

QString PathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

void Print(const QString& line) {
    std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    // Output to a pipe or file is buffered in blocks, so without the flush lines would show late.
    std::fflush(stdout);
}

}  // namespace publish
