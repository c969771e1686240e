#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "net/minisign/PublicKeyList.h"
#include "net/minisign/SecretKey.h"

namespace publish {

// Where a secret key's password comes from: the first line of a file named by an option, else
// the terminal when standard input is one. Without either an encrypted key cannot be read, and
// nobody is asked.
struct PasswordSource {
    QString file;  // empty: none given
};

// The password, or nothing with the reason in `error`.
std::optional<std::string> ReadPassword(const PasswordSource& source, const QString& prompt,
                                        QString& error);

// The secret key file at `path`, decrypted when it is encrypted; nothing, with the reason in
// `error` (a missing file, not a key, a wrong password), when it cannot be read.
std::optional<minisign::SecretKey> LoadSigningKey(const QString& path, const PasswordSource& source,
                                                  QString& error);

// Public keys a publisher names on the command line: a public key file (minisign -G's .pub) or
// the text of one or two keys ("a,b"). Nothing, with the reason in `error`, otherwise.
std::optional<minisign::PublicKeyList> ReadPublicKeys(const QString& given, QString& error);

struct ProductFile;

// Why players of `product` would refuse what `key` signs (it is not among its updatePublicKey),
// or nothing; a product without any key gets a note in `notes` instead.
std::optional<QString> KeyTrustProblem(const minisign::SecretKey& key, const ProductFile& product,
                                       const QString& keyPath, QStringList& notes);

}  // namespace publish
