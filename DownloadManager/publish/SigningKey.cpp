/*
 * Turns what a publisher gives on the command line into minisign keys and checks that a secret key
 * suits a product. LoadSigningKey reads a key file and turns to ReadPassword only when that file
 * holds an encrypted key; KeyTrustProblem can then compare the loaded key with the product's
 * public keys. Failures come back as an empty optional with a full sentence in `error`.
 * KeyTrustProblem is the other way round: the text it returns is the problem, and an empty
 * optional means there is none.
 */
#include "SigningKey.h"

#include <QFile>

#include "platform/TerminalPassword.h"
#include "publish/ProductFile.h"

namespace publish {

std::optional<std::string> ReadPassword(const PasswordSource& source, const QString& prompt,
                                        QString& error) {
    // A named file decides alone: when it cannot be opened the call fails, with no fall back to
    // the terminal.
    if (!source.file.isEmpty()) {
        QFile file(source.file);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the password file %1: %2")
                        .arg(source.file, file.errorString());
            return std::nullopt;
        }
        QByteArray line = file.readLine();
        // Only line ends go, so blanks stay part of the password: "pw \r\n" gives "pw ". An empty
        // file gives an empty password, not a failure.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        return line.toStdString();
    }
    if (auto typed = platform::ReadPasswordFromTerminal(prompt.toStdString())) {
        return typed;
    }
    error = QStringLiteral(
        "standard input is not a terminal: give the password with "
        "--password-file FILE");
    return std::nullopt;
}

std::optional<minisign::PublicKeyList> ReadPublicKeys(const QString& given, QString& error) {
    QFile file(given);
    // The argument is tried as a path first. A file that does not open, or opens but holds no
    // public key, leads on to reading the argument itself as key text.
    if (file.open(QIODevice::ReadOnly)) {
        if (auto key = minisign::PublicKey::FromFileText(file.read(4096).toStdString())) {
            return minisign::PublicKeyList({*key});
        }
    }
    auto keys = minisign::PublicKeyList::Parse(given.trimmed().toStdString());
    if (keys.state() != minisign::PublicKeyList::State::Keys) {
        error = QStringLiteral("'%1' is neither a public key file nor one or two public keys")
                    .arg(given);
        return std::nullopt;
    }
    return keys;
}

std::optional<minisign::SecretKey> LoadSigningKey(const QString& path, const PasswordSource& source,
                                                  QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the secret key %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A key file is two short lines; anything much longer is not one.
    const QByteArray text = file.read(4096);
    // Three answers: nothing means not a secret key, otherwise the bool tells whether a password
    // is needed. Hence the test of the optional before the test of its value.
    const auto encrypted = minisign::SecretKey::IsEncrypted(text.toStdString());
    if (!encrypted) {
        error = QStringLiteral("%1 is not a minisign secret key").arg(path);
        return std::nullopt;
    }
    std::string password;
    if (*encrypted) {
        auto given = ReadPassword(source, QStringLiteral("Password of %1: ").arg(path), error);
        if (!given) {
            // ReadPassword's reason, already in `error`, becomes the tail of the new message; the
            // right side is built in full before it replaces the old text.
            error = QStringLiteral("the secret key %1 is encrypted; %2").arg(path, error);
            return std::nullopt;
        }
        password = std::move(*given);
    }
    std::string why;
    // For an unencrypted key `password` is still empty here. On failure the empty `key` is what
    // gets returned below.
    auto key = minisign::SecretKey::FromFileText(text.toStdString(), password, &why);
    if (!key) {
        error = QStringLiteral("cannot read the secret key %1: %2")
                    .arg(path, QString::fromStdString(why));
    }
    return key;
}

std::optional<QString> KeyTrustProblem(const minisign::SecretKey& key, const ProductFile& product,
                                       const QString& keyPath, QStringList& notes) {
    if (product.keys.state() == minisign::PublicKeyList::State::NoKey) {
        notes.append(QStringLiteral(
            "note: the product names no updatePublicKey, so its players take every file "
            "unsigned (for testing only); the files are signed all the same"));
        return std::nullopt;
    }
    // One match is enough, so a product with two keys accepts either. The public keys themselves
    // are compared; key ids only serve the message.
    for (const auto& trusted : product.keys.keys()) {
        if (trusted == key.publicKey()) {
            return std::nullopt;
        }
    }
    QStringList ids;
    for (const auto& trusted : product.keys.keys()) {
        ids.append(QString::fromStdString(minisign::KeyIdText(trusted.id())));
    }
    return QStringLiteral(
               "the secret key %1 (key id %2) is not the product's (updatePublicKey "
               "holds %3): its players would refuse what it signs")
        .arg(keyPath, QString::fromStdString(minisign::KeyIdText(key.id())), ids.join(u','));
}

}  // namespace publish
