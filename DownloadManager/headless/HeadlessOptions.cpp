/*
 * Turns the command line into either a set of run options or a message that explains why there
 * will be no run. Checks go from the general to the particular: syntax first, then stray
 * arguments, then the help request, and last the value of each option. The first problem found
 * ends the parsing, and its text is put in front of the usage. Options not given keep the defaults
 * of the options record.
 */
#include "HeadlessOptions.h"

#include <QCommandLineParser>
#include <QDir>

namespace headless {
namespace {

const QString kUsage = QStringLiteral(
    "Usage: %1 [options]\n"
    "Downloads this product's package into the save folder without a window.\n\n"
    "  --save-folder DIR    download into DIR and remember it as the save folder\n"
    "  --power-off          power the machine off when every file is done\n"
    "  --timings            add the milliseconds of every poll and every output line\n"
    "  --fetch-attempts N   attempts of every HTTP fetch (default 10)\n"
    "  --fetch-pause MS     pause after a failed attempt, in milliseconds (default 3000)\n"
    "  --help               this text\n\n"
    "Exit status: 0 every file finished, 1 a file failed, 2 too little disk space,\n"
    "3 no downloader-information file, 4 the BitTorrent kit did not start,\n"
    "5 another copy is running, 6 stopped by a signal (SIGTERM, SIGINT, SIGHUP),\n"
    "64 bad usage.\n");

// Gives nothing for text that is not a whole number, for one too large for an int, and for one
// below the minimum. With a minimum of 1 "0" is refused; with a minimum of 0 it is accepted.
std::optional<int> Number(const QString& text, int minimum) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= minimum ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

ParsedOptions ParseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption saveFolder(QStringLiteral("save-folder"), {}, QStringLiteral("DIR"));
    const QCommandLineOption powerOff(QStringLiteral("power-off"));
    const QCommandLineOption timings(QStringLiteral("timings"));
    const QCommandLineOption attempts(QStringLiteral("fetch-attempts"), {}, QStringLiteral("N"));
    const QCommandLineOption pause(QStringLiteral("fetch-pause"), {}, QStringLiteral("MS"));
    const QCommandLineOption help(QStringLiteral("help"));
    parser.addOptions({saveFolder, powerOff, timings, attempts, pause, help});

    // The first argument is the name the program was started by; the fixed name stands in only
    // when the list is empty.
    const QString usage = kUsage.arg(arguments.value(0, QStringLiteral("tw-download-headless")));
    const auto bad = [&usage](const QString& what) {
        return ParsedOptions{std::nullopt, what + u'\n' + usage, true};
    };
    // parse() reports an error back, where process() would print it and end the program itself, so
    // the caller keeps control of the output and the exit status.
    if (!parser.parse(arguments)) {
        return bad(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return bad(QStringLiteral("unexpected arguments: ") +
                   parser.positionalArguments().join(u' '));
    }
    // Help comes before the option values are looked at, so "--help --fetch-attempts 0" shows the
    // usage and is not bad usage. An unknown option or a stray argument beside it still is.
    if (parser.isSet(help)) {
        return ParsedOptions{std::nullopt, usage, false};
    }
    HeadlessOptions options;
    options.powerOff = parser.isSet(powerOff);
    options.timings = parser.isSet(timings);
    if (parser.isSet(saveFolder)) {
        // An empty name has to be refused here, because QDir takes it as the current folder.
        // Trimming makes a name of blanks count as empty too.
        const QString folder = parser.value(saveFolder).trimmed();
        if (folder.isEmpty()) {
            return bad(QStringLiteral("--save-folder needs a folder"));
        }
        // The folder chooser hands out absolute folders; so does this option.
        options.saveFolder = QDir(folder).absolutePath();
    }
    // When an option is repeated, value() returns the last one given, so "--fetch-attempts 2
    // --fetch-attempts 5" means 5.
    if (parser.isSet(attempts)) {
        const auto value = Number(parser.value(attempts), 1);
        if (!value) {
            return bad(QStringLiteral("--fetch-attempts needs a number of 1 or more"));
        }
        options.fetchPolicy.attempts = *value;
    }
    if (parser.isSet(pause)) {
        // Zero is allowed here, unlike for the attempts, and means no pause between them.
        const auto value = Number(parser.value(pause), 0);
        if (!value) {
            return bad(QStringLiteral("--fetch-pause needs milliseconds, 0 or more"));
        }
        options.fetchPolicy.pause = std::chrono::milliseconds(*value);
    }
    return ParsedOptions{options, {}, false};
}

}  // namespace headless
