// tw-publish check: the live product server, fetched as the downloader fetches it.
#include <QFile>

#include "publish/CommandLine.h"
#include "publish/Commands.h"
#include "publish/ProductFile.h"
#include "publish/ServerCheck.h"
#include "publish/SigningKey.h"

namespace publish {
namespace {

const QString kCommand = QStringLiteral("check");

const QString kUsage = QStringLiteral(
    "Usage: tw-publish check PRODUCT.ini | INFO_URL [--public-key KEY] [--timeout S]\n"
    "Fetches the product's live server as the downloader would, one attempt per item with a\n"
    "short time-out: the information file and its signature, every archive and its signature,\n"
    "the torrent in each, a piece of every web seed (byte ranges, validators, the piece's hash),\n"
    "and the downloader and its signature when one is announced. One line per check, ok or\n"
    "FAIL with the reason. Run it after every upload.\n\n"
    "  PRODUCT.ini        the product's configuration: the information file's address, the\n"
    "                     product's name and the keys its players trust\n"
    "  INFO_URL           the information file's address instead (the product's name is then\n"
    "                     taken from the signature)\n"
    "  --public-key KEY   with INFO_URL: the key to verify with (a public key file or its\n"
    "                     text); without one, signatures are read but not verified\n"
    "  --timeout S        seconds for each connection and each fetch (default 10)\n"
    "  --help             this text\n\n"
    "Exit status: 0 every check passed, 1 a check failed, 64 bad usage.\n");

}  // namespace

// Turns the arguments into one CheckTarget, runs the check on it and makes the exit status from
// the result. Every refusal of the arguments returns before the check is built, so bad usage never
// starts a fetch.
int RunCheck(const QStringList& arguments) {
    QCommandLineParser parser;
    // The descriptions stay empty because the help text is kUsage; a new option needs its line
    // there as well.
    const QCommandLineOption publicKey(QStringLiteral("public-key"), {}, QStringLiteral("KEY"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), {}, QStringLiteral("S"));
    parser.addOptions({publicKey, timeout});
    // The sub-command's name stands first in `arguments`, where the parser expects the program's
    // name, so it is not among the positional arguments counted below.
    if (const auto status = ParseCommandLine(parser, arguments, kUsage)) {
        return *status;
    }
    if (parser.positionalArguments().size() != 1) {
        return BadUsage(kCommand,
                        QStringLiteral("give one PRODUCT.ini or information file address"), kUsage);
    }
    CheckTarget target;
    if (parser.isSet(timeout)) {
        bool number = false;
        // Text such as "5s" leaves `number` false; "0" and "-3" are numbers but fall below 1.
        // Without the option, the target's own default stays.
        target.timeoutSeconds = parser.value(timeout).toInt(&number);
        if (!number || target.timeoutSeconds < 1) {
            return BadUsage(kCommand, QStringLiteral("--timeout needs seconds, 1 or more"), kUsage);
        }
    }
    const QString given = parser.positionalArguments().first();
    QString error;
    if (given.startsWith(QLatin1String("http://")) || given.startsWith(QLatin1String("https://"))) {
        // An address brings no configuration with it, so the product's name, the release floor and
        // the greatest age keep the defaults of CheckTarget, and so do the keys without
        // --public-key.
        target.infoUrl = given.toStdString();
        if (parser.isSet(publicKey)) {
            auto keys = ReadPublicKeys(parser.value(publicKey), error);
            if (!keys) {
                return BadUsage(kCommand, error, kUsage);
            }
            target.keys = std::move(*keys);
        }
    } else {
        // The product file brings its own keys, so a key given beside it is refused instead of
        // being silently ignored.
        if (parser.isSet(publicKey)) {
            return BadUsage(kCommand, QStringLiteral("--public-key goes with INFO_URL only"),
                            kUsage);
        }
        auto product = ReadProductFile(given, error);
        if (!product) {
            // A product file that cannot be read ends with status 1 and no usage text, as the
            // command line itself was well formed.
            return Fail(kCommand, error);
        }
        target.infoUrl = product->infoUrl();
        target.product = product->name();
        target.keys = product->keys;
        target.releaseFloor = product->config.releaseFloor;
        target.infoMaxAgeDays = product->config.infoMaxAgeDays;
    }
    // `target` is moved from here on, so anything it should hold must be set above.
    ServerCheck check(std::move(target));
    const bool passed = check.Run();
    // With 12 checks of which 2 failed, the last line is "check: 12 checks, 2 failed" and the
    // status is 1.
    Print(passed ? QStringLiteral("check: %1 checks, all passed").arg(check.checks())
                 : QStringLiteral("check: %1 checks, %2 failed")
                       .arg(check.checks())
                       .arg(check.failures()));
    return passed ? kExitOk : kExitFailed;
}

}  // namespace publish
