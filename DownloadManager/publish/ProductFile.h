#pragma once

#include <QString>

#include <optional>
#include <string>

#include "config/ProductConfig.h"
#include "net/minisign/PublicKeyList.h"

namespace publish {

// A product's configuration (the product.ini built into its program), read as the program
// reads it, with what a publisher needs of it.
struct ProductFile {
    ProductConfig config;
    minisign::PublicKeyList keys = minisign::PublicKeyList::Parse("");

    const std::string& name() const { return config.ProductName; }
    std::string infoUrl() const { return config.configureFileDownloadUrl.toStdString(); }
};

// Nothing, with the reason in `error`, when the file cannot be read, lacks ProductName or
// configureFileDownloadUrl, or its updatePublicKey does not parse.
std::optional<ProductFile> ReadProductFile(const QString& path, QString& error);

}  // namespace publish
