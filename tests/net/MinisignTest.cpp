// The minisign signature format: our reader and writer against each other and against the real
// minisign program, both ways, and the strict reading of every part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "net/minisign/FileHash.h"
#include "net/minisign/PublicKeyList.h"
#include "net/minisign/SecretKey.h"
#include "net/minisign/SignatureFile.h"
#include "net/minisign/TrustedComment.h"

namespace {

namespace fs = std::filesystem;
using minisign::PublicKey;
using minisign::PublicKeyList;
using minisign::SecretKey;
using minisign::SignatureFile;
using minisign::TrustedComment;

// Cheap scrypt limits for keys the tests encrypt themselves (minisign reads any limits).
constexpr SecretKey::KdfLimits kTestLimits{32768, 16777216};
constexpr const char* kComment = "product=demo file=data1.pak.zip release=r1 time=1767225600";

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
    // In a pipeline such as printf ... | minisign ... the redirection and the exit status both
    // belong to the last command, so a caller gets the status of minisign and not that of printf.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // std::system returns a wait status, not an exit code, hence the macros. A shell that did not
    // exit normally gives -1, which equals no exit status, so a check for 0 fails on it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The single quotes keep the shell from splitting or expanding the path. The path must not hold a
// single quote itself.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Precondition: the text parses. The EXPECT only records a failure and names the text; the value
// is taken from the optional right after it.
TrustedComment Comment(const std::string& text = kComment) {
    auto comment = TrustedComment::Parse(text);
    EXPECT_TRUE(comment) << text;
    return *comment;
}

// A file whose size is not a multiple of the reader's pieces, so that hashing crosses them.
fs::path MakePayload(const fixtures::ScratchFolder& folder, const std::string& name,
                     size_t size = (3 << 20) + 12345) {
    // The default size is 3145728 + 12345 = 3158073 bytes. The content depends on the size alone,
    // so two payloads of one size are equal and a longer one starts with the bytes of a shorter
    // one.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The low byte of i * 131 repeats every 256 bytes; mixing in i >> 9 changes the pattern
        // every 512. Byte 0 is 0, while byte 512 is 0 ^ 1 = 1, so neighbouring blocks differ and
        // hashing one in place of the next would show.
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    }
    fixtures::WriteFile(folder / name, bytes);
    return folder / name;
}

// Reads and parses a signature that the test expects to be good. If it does not parse, the failure
// is recorded and an empty signature is returned, so that the caller's own checks go on instead of
// reading an empty optional.
SignatureFile ReadSignature(const fs::path& path) {
    std::string error;
    auto signature = SignatureFile::Parse(fixtures::ReadFile(path), &error);
    EXPECT_TRUE(signature) << path << ": " << error;
    return signature ? *signature : SignatureFile("", {}, {}, "", {});
}

class MinisignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without the
        // program gives this one message instead of a row of failed commands.
        ASSERT_EQ(Shell("minisign -v"), 0) << "the minisign program is needed (scripts/setup)";
    }
    // GoogleTest builds a new fixture object for each test, so the names k.pub and k.key can be
    // used again in every test without meeting an older key.
    fixtures::ScratchFolder folder_;
};

// ---- against the minisign program

TEST_F(MinisignTest, WhatMinisignSignsVerifiesWithOurs) {
    // The direction from minisign to us: the program makes the key and the signature, and our
    // classes read the public key, the signature and the secret key from its files.
    const fs::path payload = MakePayload(folder_, "data1.pak.zip");
    // -W makes a key without a password; otherwise minisign would ask for one on its input.
    ASSERT_EQ(Shell("minisign -G -W -p " + Quoted(folder_ / "k.pub") + " -s " +
                    Quoted(folder_ / "k.key")),
              0);
    // No output name is given, so minisign writes the signature beside the payload, under the
    // payload's name with .minisig added. ReadSignature below opens it there.
    ASSERT_EQ(Shell("minisign -S -s " + Quoted(folder_ / "k.key") + " -m " + Quoted(payload) +
                    " -t '" + kComment + "'"),
              0);

    const auto key = PublicKey::FromFileText(fixtures::ReadFile(folder_ / "k.pub"));
    ASSERT_TRUE(key);
    const SignatureFile signature = ReadSignature(payload.string() + ".minisig");
    EXPECT_EQ(signature.trustedComment(), kComment);
    // The key id in the signature is what a key list looks its key up by, so it has to agree with
    // the public key file before the verification can succeed.
    EXPECT_EQ(signature.keyId(), key->id());
    std::string error;
    EXPECT_TRUE(PublicKeyList({*key}).VerifyFile(signature, payload, &error)) << error;
    // Its secret key file is ours to read too, and it is the same key.
    const auto secret = SecretKey::FromFileText(fixtures::ReadFile(folder_ / "k.key"), "", &error);
    ASSERT_TRUE(secret) << error;
    // The public half is derived from the secret file here, so equality ties the two files
    // minisign wrote to one key pair.
    EXPECT_EQ(secret->publicKey(), *key);
    // What we write of it is what minisign wrote, byte for byte (an unencrypted key has no salt).
    EXPECT_EQ(secret->ToFileText(""), fixtures::ReadFile(folder_ / "k.key"));
    // Equal text means that the comment line is written as minisign writes it too, not only the
    // Base64 line.
    EXPECT_EQ(key->ToFileText(), fixtures::ReadFile(folder_ / "k.pub"));
}

// The opposite direction: our key and signature files are handed to minisign, which has to accept
// them as it would its own, and then has to sign with our secret key files.
TEST_F(MinisignTest, WhatWeSignVerifiesWithMinisign) {
    const fs::path payload = MakePayload(folder_, "setup.exe");
    const SecretKey key = SecretKey::Generate();
    fixtures::WriteFile(folder_ / "k.pub", key.publicKey().ToFileText());
    auto signature = key.SignFile(payload, Comment());
    ASSERT_TRUE(signature);
    // minisign -V looks for the signature at the file's path plus .minisig, so it has to be stored
    // under exactly this name.
    fixtures::WriteFile(payload.string() + ".minisig", signature->Format());

    // -H makes minisign insist on a prehashed signature, so a signature over the plain file
    // content would fail here.
    EXPECT_EQ(Shell("minisign -V -H -p " + Quoted(folder_ / "k.pub") + " -m " + Quoted(payload)),
              0);
    // -P takes the key as text instead of a file. Base64 has no character that the shell treats
    // specially in this place, so it goes unquoted.
    EXPECT_EQ(Shell("minisign -V -H -P " + key.publicKey().ToBase64() + " -m " + Quoted(payload)),
              0);
    // The same key, written by us unencrypted and encrypted, signs in minisign's hands.
    fixtures::WriteFile(folder_ / "plain.key", *key.ToFileText(""));
    // The space in the password shows that the whole input line is used as the password, not just
    // its first word.
    fixtures::WriteFile(folder_ / "locked.key", *key.ToFileText("pass word", kTestLimits));
    const fs::path other = MakePayload(folder_, "other.bin", 1000);
    // Both keys go through one command line. The unencrypted key gets an empty input line, the
    // encrypted one its password.
    for (const auto& [keyFile, password] : std::vector<std::pair<std::string, std::string>>{
             {"plain.key", ""}, {"locked.key", "pass word"}}) {
        // The signature of the round before must go first, or the second round could pass on what
        // the first one wrote. In the first round there is nothing to remove, which fs::remove
        // reports without throwing.
        fs::remove(other.string() + ".minisig");
        ASSERT_EQ(Shell("printf '%s\\n' '" + password + "' | minisign -S -s " +
                        Quoted(folder_ / keyFile) + " -m " + Quoted(other) + " -t x=y"),
                  0)
            << keyFile;
        std::string error;
        // The list holds the public key of the key we generated, so passing shows that minisign
        // read the same secret key out of both files.
        EXPECT_TRUE(PublicKeyList({key.publicKey()})
                        .VerifyFile(ReadSignature(other.string() + ".minisig"), other, &error))
            << keyFile << ": " << error;
    }
    // A flipped byte of the file, checked by minisign too.
    std::string bytes = fixtures::ReadFile(payload);
    // One bit changes in the middle (index 1579036 of 3158073), so the size stays the same and
    // only the hash can tell.
    bytes[bytes.size() / 2] ^= 1;
    fixtures::WriteFile(payload, bytes);
    // The key file and the signature are still the valid ones from above, so the changed content
    // is the only reason left to refuse.
    EXPECT_NE(Shell("minisign -V -p " + Quoted(folder_ / "k.pub") + " -m " + Quoted(payload)), 0);
}

// Covers password-protected keys: one made by minisign and read by us, then one written by us and
// read back. The password is piped in on two lines because minisign asks for a new password twice.
TEST_F(MinisignTest, EncryptedKeysBothWays) {
    // minisign encrypts with its full limits (about 1 GiB of scrypt): one key is enough.
    ASSERT_EQ(Shell("printf 'open sesame\\nopen sesame\\n' | minisign -G -p " +
                    Quoted(folder_ / "k.pub") + " -s " + Quoted(folder_ / "k.key")),
              0);
    const std::string text = fixtures::ReadFile(folder_ / "k.key");
    EXPECT_EQ(SecretKey::IsEncrypted(text), true);
    std::string error;
    const auto key = SecretKey::FromFileText(text, "open sesame", &error);
    ASSERT_TRUE(key) << error;
    // The right side is an optional, so a public key file that does not parse compares unequal and
    // fails the check as well.
    EXPECT_EQ(key->publicKey(), PublicKey::FromFileText(fixtures::ReadFile(folder_ / "k.pub")));

    // Ours, encrypted, read back by us: the password matters, the salt is fresh each time.
    const SecretKey generated = SecretKey::Generate();
    // The small limits matter here, since each ToFileText and FromFileText call with a password
    // runs scrypt once.
    const auto locked = generated.ToFileText("pw", kTestLimits);
    ASSERT_TRUE(locked);
    EXPECT_NE(locked, generated.ToFileText("pw", kTestLimits));
    EXPECT_EQ(SecretKey::IsEncrypted(*locked), true);
    EXPECT_EQ(SecretKey::IsEncrypted(*generated.ToFileText("")), false);
    // An empty password does not make an encrypted key count as unencrypted: the read fails
    // instead of returning a key built from encrypted bytes.
    EXPECT_FALSE(SecretKey::FromFileText(*locked, "", &error));
    // Differs from the right password in the case of one letter. The message has to blame the
    // password, as opposed to the one for a file that is no secret key at all.
    EXPECT_FALSE(SecretKey::FromFileText(*locked, "pW", &error));
    EXPECT_EQ(error, "wrong password for the secret key");
    const auto reread = SecretKey::FromFileText(*locked, "pw", &error);
    ASSERT_TRUE(reread) << error;
    EXPECT_EQ(reread->publicKey(), generated.publicKey());
}

// -l makes minisign sign the file content itself instead of its hash. Such a signature is genuine,
// but SignatureFile::Parse refuses it by its form, before a key or the payload is looked at.
TEST_F(MinisignTest, LegacySignaturesAreRefused) {
    const fs::path payload = MakePayload(folder_, "f", 100);
    ASSERT_EQ(Shell("minisign -G -W -p " + Quoted(folder_ / "k.pub") + " -s " +
                    Quoted(folder_ / "k.key")),
              0);
    ASSERT_EQ(Shell("minisign -S -l -s " + Quoted(folder_ / "k.key") + " -m " + Quoted(payload) +
                    " -t x=y"),
              0);
    std::string error;
    EXPECT_FALSE(SignatureFile::Parse(fixtures::ReadFile(payload.string() + ".minisig"), &error));
    EXPECT_EQ(error, "a legacy signature (not prehashed) is not accepted");
}

// ---- signature files, read strictly

class SignatureFileTest : public MinisignTest {
  protected:
    // Replaces the base class's SetUp without calling it, so these tests run without the minisign
    // program. key_ is initialised with the fixture object and therefore exists before this uses
    // it.
    void SetUp() override {
        payload_ = MakePayload(folder_, "data1.pak.zip", 5000);
        text_ = key_.SignFile(payload_, Comment())->Format();
    }
    // Parses and then verifies, as a caller would; error tells which of the two steps refused.
    // When parsing fails, && stops there, so the empty optional is not dereferenced.
    bool Verifies(const std::string& text, std::string* error) const {
        const auto signature = SignatureFile::Parse(text, error);
        return signature &&
               PublicKeyList({key_.publicKey()}).VerifyFile(*signature, payload_, error);
    }
    // Returns line index (0 to 3) of the signed text together with its line end, so that lines can
    // be joined in any order. With "ab\ncd\n" and index 1, the loop moves start to 3, the next
    // line end is at 5, and 5 - 3 + 1 = 3 characters give "cd\n".
    std::string Line(size_t index) const {
        size_t start = 0;
        for (size_t i = 0; i < index; ++i) {
            start = text_.find('\n', start) + 1;
        }
        return text_.substr(start, text_.find('\n', start) - start + 1);
    }

    // A new key pair for each test, so no expected value can depend on particular key bytes.
    const SecretKey key_ = SecretKey::Generate();
    fs::path payload_;
    std::string text_;
};

TEST_F(SignatureFileTest, RefusesEveryMalformedFile) {
    std::string edited = text_;
    // The replacement has the same ten characters in length and is still a valid pair, so the text
    // parses and only the signature over the comment can refuse it.
    edited.replace(edited.find("release=r1"), 10, "release=r2");
    std::string untrusted = text_;
    // Line(0) includes the line end, so the replacement has to bring its own. The untrusted
    // comment is covered by no signature, which is why this text must still verify.
    untrusted.replace(0, Line(0).size(), "untrusted comment: anything at all\n");
    struct Case {
        const char* what;
        std::string text;
        bool verifies;
        const char* error;  // the reason, when it does not
    };
    // The exact messages also fix the order of the checks. The text that is too large also lacks
    // its last line end, yet must be refused for its size; the 64-byte form has no line end at all
    // and counts as truncated.
    const std::vector<Case> cases{
        {"as signed", text_, true, ""},
        {"an edited untrusted comment", untrusted, true, ""},
        {"an edited trusted comment", edited, false,
         "the trusted comment's signature does not verify"},
        {"truncated in its last line", text_.substr(0, text_.size() - 10), false,
         "the signature file is truncated"},
        {"without its last line end", text_.substr(0, text_.size() - 1), false,
         "the signature file is truncated"},
        {"without its last line", Line(0) + Line(1) + Line(2), false,
         "the signature file is truncated"},
        {"a line more", text_ + "trusted comment: x=y\n", false,
         "the signature file has more than four lines"},
        {"too large", text_ + std::string(SignatureFile::kMaxFileSize, 'x'), false,
         "the signature file is too large"},
        {"lines in another order", Line(2) + Line(1) + Line(0) + Line(3), false,
         "the first line of the signature file is not an untrusted comment"},
        {"comments swapped", Line(0) + Line(2) + Line(1) + Line(3), false,
         "the second line of the signature file is not a signature"},
        {"signatures swapped", Line(0) + Line(3) + Line(2) + Line(1), false,
         "the second line of the signature file is not a signature"},
        {"with CR LF line ends",
         [&] {
             // Builds a copy with every line end doubled to CR LF. The lambda is called on the
             // spot, so the case holds the finished string.
             std::string crlf;
             for (char c : text_) {
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return crlf;
         }(),
         false, "the signature file holds a carriage return or a NUL"},
        {"a blank before the signature", Line(0) + " " + Line(1) + Line(2) + Line(3), false,
         "the second line of the signature file is not a signature"},
        {"the global signature cut", Line(0) + Line(1) + Line(2) + Line(3).substr(4), false,
         "the fourth line of the signature file is not a global signature"},
        {"the raw 64-byte form", std::string(64, 'x'), false, "the signature file is truncated"},
        {"empty", "", false, "the signature file is truncated"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case: the accepted ones expect an empty error, so neither
        // parsing nor verifying may write to it on success.
        std::string error;
        EXPECT_EQ(Verifies(c.text, &error), c.verifies) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// The signature is valid throughout; what changes is the key list or the file. Each refusal must
// give its own reason: unknown key id, wrong key under a known id, other content, unreadable file.
TEST_F(SignatureFileTest, KeysThatDidNotSignAreRefused) {
    const SecretKey other = SecretKey::Generate();
    auto signature = *SignatureFile::Parse(text_);
    std::string error;
    EXPECT_FALSE(PublicKeyList({other.publicKey()}).VerifyFile(signature, payload_, &error));
    EXPECT_EQ(error,
              "signed by key " + minisign::KeyIdText(key_.id()) + ", which is not a trusted key");
    // Another key under the signer's key id.
    const PublicKey impostor(key_.id(), other.publicKey().key());
    // The list finds a key with the id that the signature names, so the refusal has to come from
    // the signature check itself. A match of the id alone proves nothing.
    EXPECT_FALSE(PublicKeyList({impostor}).VerifyFile(signature, payload_, &error));
    EXPECT_EQ(error, "the file's signature does not verify");
    // Another file.
    EXPECT_FALSE(PublicKeyList({key_.publicKey()})
                     .VerifyFile(signature, MakePayload(folder_, "other", 5001), &error));
    // This file holds the payload's 5000 bytes and one more, so a single appended byte is enough
    // to be refused.
    EXPECT_EQ(error, "the file's signature does not verify");
    EXPECT_FALSE(PublicKeyList({key_.publicKey()}).VerifyFile(signature, folder_ / "gone", &error));
    // Only a part of the message is compared. A file that cannot be read is told apart from one
    // that was changed.
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// ---- the keys a product trusts

TEST_F(MinisignTest, KeyListsParseOneOrTwoKeysAndNothingElse) {
    const SecretKey a = SecretKey::Generate();
    const SecretKey b = SecretKey::Generate();
    const SecretKey c = SecretKey::Generate();
    const std::string ka = a.publicKey().ToBase64();
    const std::string kb = b.publicKey().ToBase64();
    // The Base64 covers 42 bytes: 2 of algorithm, 8 of key id and 32 of key. 42 / 3 * 4 = 56
    // characters without padding, and two keys with a comma take 113.
    ASSERT_EQ(ka.size(), 56u);
    // Two keys fit the product configuration's field (127 characters).
    ASSERT_LE((ka + "," + kb).size(), 127u);
    using State = PublicKeyList::State;
    struct Case {
        std::string text;
        State state;
        size_t keys;
    };
    // Three outcomes: blank text means that no key is configured, one or two good keys are taken
    // with blanks around them allowed, and everything else is unreadable. An unreadable list keeps
    // no key, even when one part of it was good.
    const std::vector<Case> cases{
        {"", State::NoKey, 0},
        {"  ", State::NoKey, 0},
        {ka, State::Keys, 1},
        {ka + "," + kb, State::Keys, 2},
        {" " + ka + " , " + kb + " ", State::Keys, 2},
        {ka + ",", State::Unreadable, 0},
        {"," + ka, State::Unreadable, 0},
        {ka + "," + kb + "," + c.publicKey().ToBase64(), State::Unreadable, 0},
        {ka.substr(1), State::Unreadable, 0},
        {ka + "x", State::Unreadable, 0},
        // The raw 32-byte key of the old format.
        {"SqtBnFIb4/hF9jb0KFinzSFXTjR+zUJ+JyAYEf2jUio=", State::Unreadable, 0},
        {"RU" + ka.substr(2), State::Unreadable, 0},  // the algorithm "ED", not "Ed"
    };
    for (const Case& test : cases) {
        const PublicKeyList list = PublicKeyList::Parse(test.text);
        EXPECT_EQ(list.state(), test.state) << test.text;
        EXPECT_EQ(list.keys().size(), test.keys) << test.text;
    }

    // A signature by either of two keys is taken (a key being rotated); a third's is not; a list
    // that does not parse takes none, not even its valid first key's.
    const fs::path payload = MakePayload(folder_, "f", 777);
    // One list serves both signers; VerifyFile picks the key by the id in the signature, so the
    // order of the keys does not matter.
    const PublicKeyList both = PublicKeyList::Parse(ka + "," + kb);
    std::string error;
    for (const SecretKey* signer : {&a, &b}) {
        EXPECT_TRUE(both.VerifyFile(*signer->SignFile(payload, Comment()), payload, &error))
            << error;
    }
    // c's signature is valid for this payload, but its key is not in the list.
    EXPECT_FALSE(both.VerifyFile(*c.SignFile(payload, Comment()), payload, &error));
    const auto byA = *a.SignFile(payload, Comment());
    // a's key stands first and is valid, and byA verifies with it. The junk after the comma still
    // makes the whole list refuse.
    EXPECT_FALSE(PublicKeyList::Parse(ka + ",junk").VerifyFile(byA, payload, &error));
    EXPECT_EQ(error, "the public key text does not parse: every signature is refused");
    // An empty list refuses too, with a message of its own, so a missing configuration can be told
    // from a damaged one.
    EXPECT_FALSE(PublicKeyList::Parse("").VerifyFile(byA, payload, &error));
    EXPECT_EQ(error, "no public key to verify with");
}

TEST_F(MinisignTest, PublicKeyFilesAndSeeds) {
    // A seed kept by another tool becomes the same Ed25519 key under the id given.
    std::array<uint8_t, 32> seed{};
    // A fixed seed makes the key repeatable, unlike the keys from SecretKey::Generate in the other
    // tests.
    seed[0] = 7;
    const minisign::KeyId id{1, 2, 3, 4, 5, 6, 7, 8};
    const SecretKey key = SecretKey::FromSeed(seed, id);
    // The text covers the id as well as the key, so two calls with the same seed and id must agree
    // in both.
    EXPECT_EQ(key.publicKey().ToBase64(), SecretKey::FromSeed(seed, id).publicKey().ToBase64());
    // The bytes are printed from last to first, 08 07 ... 01, and the first zero is dropped, which
    // leaves 15 digits instead of 16.
    EXPECT_EQ(minisign::KeyIdText(id), "807060504030201");  // no leading zero, as minisign
    const std::string file = key.publicKey().ToFileText();
    EXPECT_EQ(file, "untrusted comment: minisign public key 807060504030201\n" +
                        key.publicKey().ToBase64() + "\n");
    EXPECT_EQ(PublicKey::FromFileText(file), key.publicKey());
    // A public key file has exactly two lines: the bare Base64 without a comment line is refused,
    // and so is a third line.
    EXPECT_FALSE(PublicKey::FromFileText(key.publicKey().ToBase64()));
    EXPECT_FALSE(PublicKey::FromFileText(file + "more\n"));
    // A secret key file that is damaged or is not one.
    std::string secret = *key.ToFileText("");
    std::string error;
    EXPECT_FALSE(SecretKey::FromFileText("untrusted comment: x\nAAAA\n", "", &error));
    EXPECT_EQ(error, "not a minisign secret key file");
    // The file is a public key file. It must not be reported as an encrypted secret key.
    EXPECT_FALSE(SecretKey::IsEncrypted(file));
    // The Base64 starts one past the line end, so this is its character 99, which falls in byte 74
    // of the decoded file, past the salt, the limits and the key id.
    secret[secret.find('\n') + 100] ^= 1;  // a character of the secret key
    EXPECT_FALSE(SecretKey::FromFileText(secret, "", &error));
}

// ---- trusted comments

TEST(TrustedCommentTest, PairsReadStrictly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Pairs are separated by exactly one blank and have a key and a value that are both non-empty.
    // Blanks at either end, tabs and repeated keys refuse the whole text, while dots, dashes,
    // underscores and UTF-8 characters in a value are fine.
    const std::vector<Case> cases{
        {"product=demo file=a.zip release=r1 time=1", true},
        {"file=a.zip future.key=anything-at_all", true},
        {"file=数据.zip", true},
        {"file=a file=b", false},  // repeated
        {"file=a  release=b", false},
        {" file=a", false},
        {"file=a ", false},
        {"file", false},
        {"=a", false},
        {"file=", false},
        {"file=a\trelease=b", false},
        {"timestamp:1767225600\tfile:a.zip\thashed", false},  // minisign's default comment
        {"", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(TrustedComment::Parse(c.text, &error).has_value(), c.ok) << c.text << error;
    }
    const auto comment =
        *TrustedComment::Parse("product=demo time=1767225600 version=1.0.0.2 n=-5");
    EXPECT_EQ(comment.Value("product"), "demo");
    EXPECT_EQ(comment.Value("file"), std::nullopt);
    // Number reads the value as a whole number. The dots of version and the minus sign of n leave
    // it without one, although both pairs parse and Value could return them.
    EXPECT_EQ(comment.Number("time"), 1767225600);
    EXPECT_EQ(comment.Number("version"), std::nullopt);
    EXPECT_EQ(comment.Number("n"), std::nullopt);
    // The text comes back unchanged and in the order read. That matters because the signature is
    // made over the text.
    EXPECT_EQ(comment.Text(), "product=demo time=1767225600 version=1.0.0.2 n=-5");
    EXPECT_EQ(TrustedComment::FromPairs({{"a", "1"}, {"b", "2"}})->Text(), "a=1 b=2");
    // FromPairs keeps the rules of Parse. With "1 2" as a value the text would be "a=1 2", which
    // does not read back as the same pair.
    EXPECT_FALSE(TrustedComment::FromPairs({{"a", "1 2"}}));
    // A repeated key is refused even when both values are equal.
    EXPECT_FALSE(TrustedComment::FromPairs({{"a", "1"}, {"a", "1"}}));
    // 20 digits are more than 64 bits can hold. The pair still parses, but Number gives nothing
    // rather than a value that wrapped around.
    EXPECT_FALSE(TrustedComment::Parse("time=99999999999999999999")->Number("time"));
}

}  // namespace
