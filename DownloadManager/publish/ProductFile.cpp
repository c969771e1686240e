/*
 * Loads a product's configuration and refuses it, with a reason, unless the publisher can work
 * with it. The required keys are looked up in the raw text before the configuration is parsed,
 * because the parsed result could hold defaults in their place.
 */
#include "ProductFile.h"

#include <QFile>

#include "config/IniReader.h"

namespace publish {
namespace {

// Whether the configuration names `key` at all (the program would take a default).
bool Names(const QByteArray& text, const char* key) {
    // Room for one character and the terminator: whether there is a value matters here, not what
    // it is.
    char value[2];
    return ReadIniValue("General", key, value, sizeof value, "",
                        std::string_view(text.constData(), text.size())) == 1;
}

}  // namespace

std::optional<ProductFile> ReadProductFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    for (const char* key : {"ProductName", "configureFileDownloadUrl"}) {
        if (!Names(text, key)) {
            error = QStringLiteral("%1 names no %2").arg(path, QString::fromLatin1(key));
            return std::nullopt;
        }
    }
    ProductFile product;
    product.config = ReadProductConfig(std::string_view(text.constData(), text.size()));
    product.keys = minisign::PublicKeyList::Parse(product.config.updatePublicKey);
    // Only an unreadable list is refused; any other state is passed on in keys for the caller to
    // judge.
    if (product.keys.state() == minisign::PublicKeyList::State::Unreadable) {
        error =
            QStringLiteral("%1: updatePublicKey is not one or two minisign public keys").arg(path);
        return std::nullopt;
    }
    return product;
}

}  // namespace publish
