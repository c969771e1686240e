// tw-publish check against a live server: nginx serving a published release passes; each fault a
// publisher's upload or server can have is a FAIL line that names the address and the reason.
#include <gtest/gtest.h>

#include "FaultHttpServer.h"
#include "NginxServer.h"
#include "Publisher.h"
#include "net/minisign/SecretKey.h"

#include <QDateTime>

namespace publish_tests {
namespace {

namespace fs = std::filesystem;

// Counts the lines that begin with `start`. Searching backwards from position 0 can match only at
// the very beginning, so the same word later in a line does not count.
int Lines(const std::string& text, const std::string& start) {
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// nginx serving the publisher's site, the release made for its address.
class CheckOnNginx : public testing::Test {
  protected:
    void SetUp() override {
        // Releases are written to site/game, below the folder nginx serves, which is why the
        // addresses carry /game.
        fs::create_directories(publisher_.site());
        ASSERT_TRUE(nginx_.running()) << nginx_.errorLog();
        // Replaces the product file the Publisher constructor wrote for its default address. This
        // has to come before the release, which is made for the base URL last set here.
        publisher_.WriteProduct(nginx_.url("/game"));
        data_ = publisher_.Payload("data1.pak", 300000);
        setup_ = publisher_.Payload("setup.exe", 40000, true);
        ASSERT_EQ(publisher_.Release({"--release", "r1", data_.string(), setup_.string()}).status,
                  0);
    }

    // The tool is given the product file alone and takes both the address and the public key from
    // it; a check by address has to be handed the key separately.
    ToolResult Check() const {
        return RunPublish({"check", publisher_.product().string(), "--timeout", "5"});
    }

    // Declared before nginx_, whose initialiser asks it for the site folder. Destruction runs the
    // other way, so the server object goes first, while the folder is still there.
    Publisher publisher_;
    fixtures::NginxServer nginx_{publisher_.site()};
    fs::path data_;
    fs::path setup_;
};

TEST_F(CheckOnNginx, APublishedReleasePassesEveryCheck) {
    const ToolResult run = Check();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Lines(run.out, "FAIL"), 0) << run.out;
    // Information file and signature; per file archive, signature, torrent, web seed; no
    // downloader.
    EXPECT_EQ(Lines(run.out, "ok   "), 2 + 2 * 4 + 1) << run.out;
    // The same total as the sum above: 2 + 2 * 4 + 1 = 11.
    EXPECT_NE(run.out.find("check: 11 checks, all passed"), std::string::npos) << run.out;

    // The address alone, with the key given: the same checks.
    fixtures::WriteFile(publisher_.folder() / "key.pub",
                        publisher_.keys().keys().front().ToFileText());
    const ToolResult byAddress =
        RunPublish({"check", nginx_.url("/game/config/Info.ini"), "--public-key",
                    (publisher_.folder() / "key.pub").string()});
    EXPECT_EQ(byAddress.status, 0) << byAddress.out;
}

TEST_F(CheckOnNginx, AMissingSignatureFails) {
    // Taken straight out of the server root, so nginx answers 404 for it while the rest of the
    // release stays intact.
    fs::remove(publisher_.release("r1") / "setup.exe.zip.minisig");
    const ToolResult run = Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FAIL signature " + publisher_.baseUrl() +
                           "/releases/r1/setup.exe.zip.minisig: HTTP status 404"),
              std::string::npos)
        << run.out;
    // One missing file has to give one FAIL line; the other checks of the same package must not
    // report it again.
    EXPECT_EQ(Lines(run.out, "FAIL"), 1) << run.out;
}

TEST_F(CheckOnNginx, AnArchiveOfAnotherReleaseFails) {
    // Releases the same two payloads under a second id, which the information file then names.
    ASSERT_EQ(publisher_.Release({"--release", "r2", data_.string(), setup_.string()}).status, 0);
    // The archive and its signature are copied as a pair, so the signature still verifies. What
    // gives them away is the release id in the signature's trusted comment, r1 where r2 is
    // expected.
    for (const std::string name : {"data1.pak.zip", "data1.pak.zip.minisig"}) {
        fs::copy_file(publisher_.release("r1") / name, publisher_.release("r2") / name,
                      fs::copy_options::overwrite_existing);
    }
    const ToolResult run = Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FAIL signature " + publisher_.baseUrl() +
                           "/releases/r2/data1.pak.zip.minisig: signed for the release 'r1', the "
                           "information file's is 'r2'"),
              std::string::npos)
        << run.out;
}

TEST_F(CheckOnNginx, AnInformationFileSignedWithAnotherKeyFails) {
    // The signature put in place was made with the publisher's own key, but over data1.pak.zip. It
    // is well formed, yet cannot match the content of Info.ini, so the verification is what fails.
    const ToolResult swapped =
        RunTool({"cp", (publisher_.release("r1") / "data1.pak.zip.minisig").string(),
                 publisher_.infoFile().string() + ".minisig"});
    ASSERT_EQ(swapped.status, 0);
    const ToolResult run = Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FAIL signature " + publisher_.baseUrl() +
                           "/config/Info.ini.minisig: does not verify with the product's key"),
              std::string::npos)
        << run.out;
}

TEST_F(CheckOnNginx, AnInformationFileOlderThanThePlayersTakeFails) {
    // Rewrites only the product file, adding a limit of one day; the files already published under
    // the root are not touched.
    publisher_.WriteProduct(publisher_.baseUrl(), "infoMaxAgeDays=1\r\n");
    const auto key = minisign::SecretKey::FromFileText(fixtures::ReadFile(publisher_.key()), "");
    // The new signature is made with the right key, and its product, file and release match what
    // was published, so its age is the only thing out of place: 3 * 86400 = 259200 seconds, three
    // days against the one allowed.
    const auto comment = minisign::TrustedComment::FromPairs(
        {{"product", "TestVale"},
         {"file", "Info.ini"},
         {"release", "r1"},
         {"time", std::to_string(QDateTime::currentSecsSinceEpoch() - 3 * 86400)}});
    fixtures::WriteFile(publisher_.infoFile().string() + ".minisig",
                        key->SignFile(publisher_.infoFile(), *comment)->Format());
    const ToolResult run = Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("is more than the product's infoMaxAgeDays (1) ago: its players refuse "
                           "it; run tw-publish resign"),
              std::string::npos)
        << run.out;
}

TEST_F(CheckOnNginx, TheDownloaderIsCheckedForItsNameReleaseAndVersion) {
    const fs::path program = publisher_.Payload("tw-download", 30000, true);
    ASSERT_EQ(publisher_
                  .Release({"--release", "r2", "--downloader", program.string(),
                            "--downloader-version", "1.0.0.2", data_.string(), setup_.string()})
                  .status,
              0);
    // Checked once while everything is in order, so that the failure further down can come only
    // from the replaced signature.
    const ToolResult passing = Check();
    EXPECT_EQ(passing.status, 0) << passing.out;
    EXPECT_NE(passing.out.find("ok   downloader " + publisher_.baseUrl() +
                               "/releases/r2/tw-download (version 1.0.0.2)"),
              std::string::npos)
        << passing.out;

    // Its signature made for another version than the one announced.
    const auto key = minisign::SecretKey::FromFileText(fixtures::ReadFile(publisher_.key()), "");
    const fs::path published = publisher_.release("r2") / "tw-download";
    const auto comment = minisign::TrustedComment::FromPairs(
        {{"product", "TestVale"},
         {"file", "tw-download"},
         {"release", "r2"},
         {"time", std::to_string(QDateTime::currentSecsSinceEpoch())},
         {"version", "1.0.0.1"}});
    fixtures::WriteFile(published.string() + ".minisig",
                        key->SignFile(published, *comment)->Format());
    const ToolResult run = Check();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("signed for the version '1.0.0.1', the information file announces "
                           "'1.0.0.2'"),
              std::string::npos)
        << run.out;
}

// The same release served by a server that misbehaves at the web seeds.
class CheckOnFaultyServer : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(CheckOnFaultyServer, FailsAtTheWebSeed) {
    // The first string selects the fault below, the second is the reason the FAIL line has to
    // give.
    const auto [fault, says] = GetParam();
    fixtures::FaultHttpServer server("", 120);
    // The server comes first because its address goes into the release; its resources are added
    // only once the release has written the files.
    Publisher publisher(server.url("/game"));
    const fs::path data = publisher.Payload("data1.pak", 200000);
    ASSERT_EQ(publisher.Release({"--release", "r1", data.string()}).status, 0);
    fixtures::FaultHttpServer::Reply good;
    good.etag = "\"v1\"";
    good.lastModified = "Sat, 19 Dec 2026 08:00:00 GMT";
    // Starts as a copy of the good reply and is then spoilt in one respect only, so the failure
    // can be traced to that fault.
    fixtures::FaultHttpServer::Reply seed = good;
    if (fault == "no validators") {
        seed.etag.clear();
        seed.lastModified.clear();
    } else {
        // A request for part of the file is then answered with status 200 in place of 206.
        seed.honourRange = false;
    }
    for (const auto& entry : fs::recursive_directory_iterator(publisher.root())) {
        if (entry.is_regular_file()) {
            // Mirrors the folder layout in the address: root/config/Info.ini is served as
            // /game/config/Info.ini.
            const std::string path =
                "/game/" + fs::relative(entry.path(), publisher.root()).string();
            // The suffix matches the bare data1.pak, which is the web seed, but not data1.pak.zip
            // or its signature. Those get the good reply, which is why exactly one FAIL line is
            // expected.
            server.AddResource(path, fixtures::ReadFile(entry.path()),
                               {path.ends_with("/data1.pak") ? seed : good});
        }
    }
    const ToolResult run = RunPublish({"check", publisher.product().string(), "--timeout", "5"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Lines(run.out, "FAIL"), 1) << run.out;
    EXPECT_NE(
        run.out.find("FAIL web seed " + publisher.baseUrl() + "/releases/r1/data1.pak: " + says),
        std::string::npos)
        << run.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckOnFaultyServer,
                         testing::Values(std::pair{"no validators", "lacks strong validators"},
                                         std::pair{"ranges answered with 200",
                                                   "answers a byte range with 200"}),
                         [](const auto& test) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the fault strings with their spaces cannot serve. Names
                             // must also be unique: a third pair would need a branch of its own,
                             // as each index above 0 now gets the second name.
                             return test.index == 0 ? std::string("NoValidators")
                                                    : std::string("RangesAnsweredWith200");
                         });

}  // namespace
}  // namespace publish_tests
