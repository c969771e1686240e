// tw-publish resign: signs the current information file again with a new time, so that players
// whose product refuses information files older than infoMaxAgeDays keep taking it.
#include <QDateTime>

#include "net/minisign/SignatureFile.h"
#include "platform/FileOps.h"
#include "publish/CommandLine.h"
#include "publish/Commands.h"
#include "publish/ProductFile.h"
#include "publish/PublishedReleases.h"
#include "publish/ReleaseSigner.h"
#include "publish/ServerLayout.h"
#include "publish/SigningKey.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

const QString kCommand = QStringLiteral("resign");

const QString kUsage = QStringLiteral(
    "Usage: tw-publish resign --product PRODUCT.ini --key SECRET_KEY --out SERVER_ROOT\n"
    "                         [--password-file FILE]\n"
    "Signs the information file that SERVER_ROOT publishes again, for the same release with the\n"
    "time of now: a product with infoMaxAgeDays refuses information files signed longer ago, so\n"
    "run it (from cron, say) well within that many days. Only a file that verifies with the\n"
    "product's key is signed again. Only its signature changes, in one step.\n\n"
    "  --product PRODUCT.ini   the product's configuration\n"
    "  --key SECRET_KEY        the product's minisign secret key\n"
    "  --password-file FILE    the key's password is the first line of FILE\n"
    "  --out SERVER_ROOT       the server's folder, as tw-publish release wrote it\n"
    "  --help                  this text\n\n"
    "Exit status: 0 signed, 1 refused or failed (nothing changed), 64 bad usage.\n");

// The release the published information file is signed for, when it verifies.
std::optional<std::string> CurrentRelease(const ServerLayout& layout, const ProductFile& product,
                                          QString& error) {
    // The signature is parsed and verified over the information file before anything it says is
    // used. The release id taken from it will be signed again, so it must come from a signature
    // the product's key made.
    const fs::path signature = SignatureOf(layout.infoFile());
    // Reading one byte beyond the limit keeps an over-long file from being cut down to the largest
    // allowed size and passing as such.
    const auto text = platform::ReadFileHead(signature, minisign::SignatureFile::kMaxFileSize + 1);
    std::string why;
    const auto file = text ? minisign::SignatureFile::Parse(*text, &why) : std::nullopt;
    // The test for a parsed signature comes first, since VerifyFile is given the dereferenced
    // result. Both steps write their reason to the same string, which the message below shows
    // unless the signature could not be read at all.
    if (!file || !product.keys.VerifyFile(*file, layout.infoFile(), &why)) {
        error = QStringLiteral(
                    "the information file %1 does not verify with the product's key "
                    "(%2): publish a release instead")
                    .arg(QString::fromStdString(layout.infoFile().string()),
                         QString::fromStdString(text ? why : "no signature"));
        return std::nullopt;
    }
    const auto signedFor = ReadSignedFor(signature);
    // Verification covers the file's contents; this compares the name the signature was made for.
    // A signature that verifies but names another file gives no release to continue with.
    if (!signedFor || signedFor->file != layout.infoName()) {
        error = QStringLiteral("the information file's signature names no release of it");
        return std::nullopt;
    }
    return signedFor->release;
}

}  // namespace

// Runs as a chain in which each step needs the one before: product, layout, current release, key,
// trust in the key, signature. The signing call comes last, so a failure in an earlier step leaves
// the published files as they were.
int RunResign(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption productOption(QStringLiteral("product"), {}, QStringLiteral("FILE"));
    const QCommandLineOption keyOption(QStringLiteral("key"), {}, QStringLiteral("FILE"));
    const QCommandLineOption password(QStringLiteral("password-file"), {}, QStringLiteral("FILE"));
    const QCommandLineOption out(QStringLiteral("out"), {}, QStringLiteral("DIR"));
    parser.addOptions({productOption, keyOption, password, out});
    if (const auto status = ParseCommandLine(parser, arguments, kUsage)) {
        return *status;
    }
    // The password file is left out of this list because it is optional; without it, an empty
    // value is handed to PasswordSource further down.
    if (const auto status =
            MissingOption(parser, {&productOption, &keyOption, &out}, kCommand, kUsage)) {
        return *status;
    }
    QString error;
    // Each of the four results below is computed only if the previous one exists, and otherwise
    // stays empty. The first failing step therefore leaves its message in error, with no later
    // step to overwrite it.
    const auto product = ReadProductFile(parser.value(productOption), error);
    const auto layout =
        product ? ServerLayout::FromRoot(parser.value(out).toStdString(), product->infoUrl(), error)
                : std::nullopt;
    const auto release = layout ? CurrentRelease(*layout, *product, error) : std::nullopt;
    // The secret key is loaded only after the published file has verified, so a run that would be
    // refused anyway does not get as far as reading the key or its password.
    const auto key = release ? LoadSigningKey(parser.value(keyOption),
                                              PasswordSource{parser.value(password)}, error)
                             : std::nullopt;
    // One test covers all four steps: a key can exist only if product, layout and release do,
    // which is why they are dereferenced below without further tests.
    if (!key) {
        return Fail(kCommand, error + QStringLiteral("; nothing was changed"));
    }
    QStringList notes;
    if (const auto problem = KeyTrustProblem(*key, *product, parser.value(keyOption), notes)) {
        return Fail(kCommand, *problem + QStringLiteral("; nothing was changed"));
    }
    // The time is taken once, so the time printed at the end is the one handed to the signer.
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // The signer gets the release id read from the old signature, not a new one. The signatures of
    // the release's other files name that id and are not rewritten here, so a different id would
    // no longer match theirs.
    const ReleaseSigner signer(*key, product->name(), *release, now);
    // The new signature replaces the old one in one step.
    if (!signer.Sign(layout->infoFile(), layout->infoName(), std::nullopt, error)) {
        return Fail(kCommand, error + QStringLiteral("; nothing was changed"));
    }
    Print(QStringLiteral("information file %1 signed again (release %2, signed at %3)")
              .arg(QString::fromStdString(layout->infoUrl()), QString::fromStdString(*release),
                   QString::number(now)));
    return kExitOk;
}

}  // namespace publish
