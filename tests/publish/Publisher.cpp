/*
 * Sets up a product with a freshly generated signing key in a scratch folder, runs tw-publish
 * release for it and reads back what was written. The constructor has to set the public key list
 * before it writes the product file, because that file carries the public key. The address last
 * given to WriteProduct is kept and passed to later releases, so product file and release agree.
 */
#include "Publisher.h"

#include <sstream>

#include "TestTorrent.h"
#include "net/minisign/SecretKey.h"
#include "net/minisign/SignatureFile.h"

namespace publish_tests {

namespace fs = std::filesystem;

Publisher::Publisher(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
    const minisign::SecretKey key = minisign::SecretKey::Generate();
    // The local variable hides the member function of the same name, hence this->.
    fixtures::WriteFile(this->key(), *key.ToFileText(""));
    keys_ = minisign::PublicKeyList({key.publicKey()});
    WriteProduct(baseUrl_);
}

void Publisher::WriteProduct(const std::string& baseUrl, const std::string& extraLines) {
    baseUrl_ = baseUrl;
    fixtures::WriteFile(product(),
                        "[General]\r\nProductName=TestVale\r\n"
                        "configureFileDownloadUrl=" +
                            baseUrl +
                            "/config/Info.ini\r\n"
                            "statisticsUrl=" +
                            baseUrl + "/log.php?\r\nupdatePublicKey=" +
                            keys_.keys().front().ToBase64() + "\r\n" + extraLines);
}

fs::path Publisher::Payload(const std::string& name, uint64_t size, bool executable) {
    const fs::path path = scratch_ / "files" / name;
    fs::create_directories(path.parent_path());
    fixtures::WritePayload(path, name, size);
    if (executable) {
        // Without `add`, the call would replace the mode and leave the file with the execute bit
        // alone.
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    }
    return path;
}

ToolResult Publisher::Release(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"release", "--product",    product().string(),
                                        "--key",   key().string(), "--base-url",
                                        baseUrl_,  "--out",        root().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunPublish(command);
}

std::optional<minisign::TrustedComment> Publisher::Verified(const fs::path& file) const {
    const auto signature =
        minisign::SignatureFile::Parse(fixtures::ReadFile(file.string() + ".minisig"));
    // A signature that cannot be parsed ends like one that does not verify, and the trusted
    // comment is read only after both steps succeed.
    if (!signature || !keys_.VerifyFile(*signature, file)) {
        return std::nullopt;
    }
    return minisign::TrustedComment::Parse(signature->trustedComment());
}

std::string Publisher::Tree() const {
    std::ostringstream tree;
    // The iterator would throw on a folder that does not exist, as before a first release; the
    // fixed text lets two such states compare equal.
    if (!fs::exists(root())) {
        return "(no root)";
    }
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        tree << fs::relative(entry.path(), root()).string();
        if (entry.is_regular_file()) {
            tree << ' ' << entry.file_size() << ' '
                 << entry.last_write_time().time_since_epoch().count();
        }
        tree << '\n';
    }
    return tree.str();
}

}  // namespace publish_tests
