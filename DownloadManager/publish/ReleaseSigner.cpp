/*
 * Makes the minisign signature of a published file and writes it beside that file. Sign() first
 * builds the trusted comment with Comment(), then signs the file's content and writes the result
 * to the path SignatureOf() gives. PlanRelease calls Comment() alone, to find out before anything
 * is written whether the product's name can stand in one.
 */
#include "ReleaseSigner.h"

#include "platform/AtomicFile.h"

namespace publish {

// The ending is added to the whole name and replaces nothing: game.bin.zip gives
// game.bin.zip.minisig.
std::filesystem::path SignatureOf(const std::filesystem::path& file) {
    return file.string() + ".minisig";
}

std::optional<minisign::TrustedComment> ReleaseSigner::Comment(
    const std::string& name, const std::optional<std::string>& version, QString& error) const {
    std::vector<minisign::TrustedComment::Pair> pairs = {{"product", product_},
                                                         {"file", name},
                                                         {"release", release_},
                                                         {"time", std::to_string(time_)}};
    if (version) {
        pairs.emplace_back("version", *version);
    }
    std::string why;
    auto comment = minisign::TrustedComment::FromPairs(std::move(pairs), &why);
    if (!comment) {
        error = QStringLiteral("cannot sign %1: %2")
                    .arg(QString::fromStdString(name), QString::fromStdString(why));
    }
    return comment;
}

// `file` is where the bytes lie now, often a staging folder, while `name` is what the trusted
// comment says. The signature therefore still fits after the folder is renamed.
bool ReleaseSigner::Sign(const std::filesystem::path& file, const std::string& name,
                         const std::optional<std::string>& version, QString& error) const {
    const auto comment = Comment(name, version, error);
    if (!comment) {
        return false;
    }
    std::string why;
    const auto signature =
        key_.SignFile(file, *comment, minisign::SecretKey::kDefaultSignatureComment, &why);
    if (!signature) {
        error = QStringLiteral("cannot sign %1: %2")
                    .arg(QString::fromStdString(file.string()), QString::fromStdString(why));
        return false;
    }
    if (!platform::WriteFileAtomically(SignatureOf(file), signature->Format(), 0644)) {
        error = QStringLiteral("cannot write %1")
                    .arg(QString::fromStdString(SignatureOf(file).string()));
        return false;
    }
    return true;
}

}  // namespace publish
