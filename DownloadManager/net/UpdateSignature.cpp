#include "UpdateSignature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "net/HttpFetch.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/UniqueFd.h"
#include "platform/UserPaths.h"

namespace {

constexpr size_t kPublicKeySize = 32;

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(EVP_ENCODE_CTX_new(),
                                                                            &EVP_ENCODE_CTX_free);
    if (!context || text.size() > 1024) {
        return std::nullopt;
    }
    std::string bytes(text.size(), '\0');
    int length = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    EVP_DecodeInit(context.get());
    if (EVP_DecodeUpdate(context.get(), out, &length,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(context.get(), out + length, &tail) != 1) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(length + tail));
    return bytes;
}

// The file's bytes, mapped read-only for the time of one verification.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path) {
        platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size <= 0) {
            return;
        }
        void* data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE,
                            file.get(), 0);
        if (data != MAP_FAILED) {
            data_ = static_cast<const unsigned char*>(data);
            size_ = static_cast<size_t>(info.st_size);
        }
    }
    ~MappedFile() {
        if (data_ != nullptr) {
            ::munmap(const_cast<unsigned char*>(data_), size_);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

bool VerifyFileSignature(const std::filesystem::path& file, std::string_view signature,
                         std::string_view publicKeyBase64) {
    const auto key = DecodeBase64(publicKeyBase64);
    if (!key || key->size() != kPublicKeySize || signature.size() != kSignatureSize) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    const MappedFile bytes(file);
    if (!publicKey || !context || bytes.data() == nullptr ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), bytes.data(), bytes.size()) == 1;
}

bool FetchAndVerifySignature(const std::string& programAddress, const std::filesystem::path& file,
                             std::string_view publicKeyBase64) {
    // A private name of our own for the signature's local copy.
    std::string signaturePath;
    platform::UniqueFd placeholder =
        platform::CreateTemporaryIn(platform::TempFolder(), "twsig", signaturePath);
    if (!placeholder) {
        return false;
    }
    placeholder.close();
    std::optional<std::string> signature;
    if (http_fetch(programAddress + ".sig", signaturePath) == 0) {
        // One byte more than a signature, so that a longer file is refused.
        signature = platform::ReadFileHead(signaturePath, kSignatureSize + 1);
    }
    ::unlink(signaturePath.c_str());
    return signature && VerifyFileSignature(file, *signature, publicKeyBase64);
}
