// tw-publish keygen: a minisign key pair for a product, and its updatePublicKey line.
#include <QFile>

#include "net/minisign/PublicKey.h"
#include "net/minisign/SecretKey.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/TerminalPassword.h"
#include "publish/CommandLine.h"
#include "publish/Commands.h"
#include "publish/SigningKey.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

const QString kCommand = QStringLiteral("keygen");

const QString kUsage = QStringLiteral(
    "Usage: tw-publish keygen --secret-key FILE --public-key FILE\n"
    "                         [--password-file FILE | --no-password] [--previous-key KEY]\n"
    "Makes a minisign key pair: the secret key (readable by its owner only, encrypted with a\n"
    "password unless --no-password) and the public key file, and prints the line to put into\n"
    "the product's configuration: updatePublicKey=<the public key>. With --previous-key (the\n"
    "key being replaced: its public key file or its text), the line names both keys, the\n"
    "previous one first: ship a program that trusts both, then sign with the new key, then,\n"
    "once every player has that program, ship one that trusts the new key alone.\n"
    "Without --password-file or --no-password the password is asked on the terminal (twice).\n"
    "Existing files are never replaced.\n\n"
    "  --secret-key FILE      where the secret key goes\n"
    "  --public-key FILE      where the public key goes\n"
    "  --password-file FILE   the password is the first line of FILE\n"
    "  --no-password          the secret key is not encrypted\n"
    "  --previous-key KEY     the public key being replaced\n"
    "  --help                 this text\n\n"
    "Exit status: 0 made, 1 failed (nothing written), 64 bad usage.\n");

// A new file of `bytes` with `mode`; an existing file is left as it is.
bool WriteNewFile(const fs::path& path, std::string_view bytes, unsigned mode, QString& error) {
    fs::path temporary;
    // The bytes go to a temporary file in the same folder first, so that the path itself never
    // shows a half-written key and the final move stays within one file system.
    platform::UniqueFd file = platform::CreateTemporaryBeside(path, temporary);
    bool written = file && platform::WriteAll(file.get(), bytes);
    // close() stands first so that it runs even after a failed write, and its result counts
    // because some write errors are reported only then.
    written = file.close() == 0 && written;
    std::error_code failed;
    // The mode is set before the move: the file appears under its final name with the right
    // permissions from the start.
    fs::permissions(temporary, static_cast<fs::perms>(mode), failed);
    // Any earlier failure is given as EIO, so that one test below handles them all. The move
    // itself refuses an existing target, which closes the gap between an earlier existence check
    // and this write.
    const int moved = written && !failed ? platform::MoveFileNoReplace(temporary, path) : EIO;
    if (moved != 0) {
        fs::remove(temporary, failed);
        error = moved == EEXIST
                    ? QStringLiteral("%1 exists; it is not replaced").arg(PathText(path))
                    : QStringLiteral("cannot write %1").arg(PathText(path));
        return false;
    }
    // The rename is an entry in the folder, so the folder is synchronised as well for the new name
    // to survive a crash.
    platform::SyncFolderOf(path);
    return true;
}

// The key that --previous-key gives, as a file or as text. A list of two is refused, because the
// printed line has room for the replaced key and the new one only.
std::optional<minisign::PublicKey> PreviousKey(const QString& given, QString& error) {
    const auto keys = ReadPublicKeys(given, error);
    if (keys && keys->keys().size() != 1) {
        error = QStringLiteral("--previous-key names two keys; give the one being replaced");
        return std::nullopt;
    }
    return keys ? std::optional(keys->keys().front()) : std::nullopt;
}

// The new key's password: from the file, none, or asked twice on the terminal.
std::optional<std::string> NewPassword(const QString& file, bool none, QString& error) {
    // An empty string means a key without encryption, while nullopt means failure; callers must
    // keep the two apart.
    if (none) {
        return std::string();
    }
    // Checked before asking, since a prompt needs a terminal to read from. With a password file
    // standard input is not needed.
    if (file.isEmpty() && !platform::StandardInputIsTerminal()) {
        error = QStringLiteral(
            "standard input is not a terminal: give --password-file FILE or "
            "--no-password");
        return std::nullopt;
    }
    auto password = ReadPassword(PasswordSource{file},
                                 QStringLiteral("Password for the new secret key: "), error);
    // An empty password would be the same value as --no-password and leave the key unencrypted
    // without the user having asked for it.
    if (password && password->empty()) {
        error = QStringLiteral("the password is empty: use --no-password for a key without one");
        return std::nullopt;
    }
    // Only a typed password is asked again: a slip in it would go unseen and make the key
    // unusable, while a file can be read again.
    if (password && file.isEmpty()) {
        const auto again = platform::ReadPasswordFromTerminal("The same password again: ");
        if (!again || *again != *password) {
            error = QStringLiteral("the two passwords differ");
            return std::nullopt;
        }
    }
    return password;
}

}  // namespace

// Checks the options, the previous key and both paths before it asks for a password, and asks for
// that before it makes the key. Nothing is written until all of this has succeeded, and a failure
// between the two files takes the first one back, so a failed run leaves no half of a pair.
int RunKeygen(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption secret(QStringLiteral("secret-key"), {}, QStringLiteral("FILE"));
    const QCommandLineOption pub(QStringLiteral("public-key"), {}, QStringLiteral("FILE"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {},
                                          QStringLiteral("FILE"));
    const QCommandLineOption noPassword(QStringLiteral("no-password"));
    const QCommandLineOption previous(QStringLiteral("previous-key"), {}, QStringLiteral("KEY"));
    parser.addOptions({secret, pub, passwordFile, noPassword, previous});
    if (const auto status = ParseCommandLine(parser, arguments, kUsage)) {
        return *status;
    }
    // value() is empty for an option that is missing as well as for one given an empty text, so
    // this covers both.
    if (parser.value(secret).isEmpty() || parser.value(pub).isEmpty()) {
        return BadUsage(kCommand, QStringLiteral("--secret-key and --public-key are needed"),
                        kUsage);
    }
    if (parser.isSet(noPassword) && parser.isSet(passwordFile)) {
        return BadUsage(kCommand, QStringLiteral("--no-password or --password-file, not both"),
                        kUsage);
    }
    const fs::path secretPath = parser.value(secret).toStdString();
    const fs::path publicPath = parser.value(pub).toStdString();
    QString error;
    std::optional<minisign::PublicKey> replaced;
    // The assignment inside the condition runs only when the option is set; without it replaced
    // stays empty and the printed line names the new key alone.
    if (parser.isSet(previous) && !(replaced = PreviousKey(parser.value(previous), error))) {
        return Fail(kCommand, error);
    }
    for (const fs::path& path : {secretPath, publicPath}) {
        // symlink_status looks at the link itself, so a link whose target is missing counts as
        // existing too. This early check spares the user typing a password for nothing;
        // WriteNewFile refuses again if a file appears meanwhile.
        if (fs::exists(fs::symlink_status(path))) {
            return Fail(kCommand,
                        QStringLiteral("%1 exists; it is not replaced").arg(PathText(path)));
        }
    }
    const auto password = NewPassword(parser.value(passwordFile), parser.isSet(noPassword), error);
    if (!password) {
        return Fail(kCommand, error);
    }
    const minisign::SecretKey key = minisign::SecretKey::Generate();
    const auto secretText = key.ToFileText(*password);
    if (!secretText) {
        return Fail(kCommand,
                    QStringLiteral("the key's encryption needs more memory than there is"));
    }
    // The secret key goes first, readable and writable by its owner only; the public key may be
    // read by everyone.
    if (!WriteNewFile(secretPath, *secretText, 0600, error)) {
        return Fail(kCommand, error);
    }
    if (!WriteNewFile(publicPath, key.publicKey().ToFileText(), 0644, error)) {
        std::error_code ignored;
        // The secret key at this path was made by this run, as WriteNewFile never replaces a file,
        // so removing it destroys no older key. If both options name the same path, the second
        // write fails as existing and the run ends here.
        fs::remove(secretPath, ignored);
        return Fail(kCommand, error);
    }
    // The key id lets the user match the secret key with signatures and public keys later; the
    // secret itself is never printed.
    const QString id = QString::fromStdString(minisign::KeyIdText(key.id()));
    Print(QStringLiteral("secret key %1 (key id %2, %3)")
              .arg(PathText(secretPath), id,
                   password->empty() ? QStringLiteral("not encrypted")
                                     : QStringLiteral("encrypted with the password")));
    Print(QStringLiteral("public key %1").arg(PathText(publicPath)));
    // With a previous key the line reads "old,new", otherwise just "new", in the form the
    // product's configuration takes.
    const QString line =
        QString::fromStdString(replaced ? replaced->ToBase64() + "," + key.publicKey().ToBase64()
                                        : key.publicKey().ToBase64());
    Print(QStringLiteral("updatePublicKey=") + line);
    return kExitOk;
}

}  // namespace publish
