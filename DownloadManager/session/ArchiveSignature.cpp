/*
 * Converts the Qt address and archive path to narrow strings and returns the verdict of
 * FetchAndVerifySignature unchanged.
 */
#include "ArchiveSignature.h"

#include "net/UpdateSignature.h"
#include "platform/TextCodec.h"

namespace session {

bool VerifyArchiveSignature(const QString& address, const QString& archive,
                            const std::string& publicKey, const FetchPolicy& policy) {
    return FetchAndVerifySignature(wide_to_ansi(address), wide_to_ansi(archive), publicKey, policy);
}

}  // namespace session
