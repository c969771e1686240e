#include "ArchiveSignature.h"

#include <optional>

#include "net/UpdateSignature.h"
#include "platform/FileOps.h"
#include "platform/TextCodec.h"

namespace session {

bool VerifyArchiveSignature(const QString& address, const QString& archive,
                            const std::string& publicKey, const FetchPolicy& policy) {
    const std::string archivePath = wide_to_ansi(archive);
    const std::string signaturePath = archivePath + ".sig";
    if (http_fetch_with_policy(wide_to_ansi(address) + ".sig", signaturePath, policy) != 0) {
        return false;
    }
    // One byte more than a signature, so that a longer file is refused.
    const std::optional<std::string> signature =
        platform::ReadFileHead(signaturePath, kSignatureSize + 1);
    platform::RemoveFile(signaturePath);
    return signature && VerifyFileSignature(archivePath, *signature, publicKey);
}

}  // namespace session
