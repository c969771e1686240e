// tw-publish release, resign and prune on a publisher's folder: what they write, what a later
// release keeps, and what they refuse before writing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Publisher.h"
#include "kit/SingleFileTorrent.h"
#include "net/minisign/SecretKey.h"
#include "publish/InformationText.h"
#include "publish/TorrentArchive.h"

namespace publish_tests {
namespace {

namespace fs = std::filesystem;

// A key that the signed comment lacks gives "(none)", so the comparison in the test fails with
// readable text.
std::string Value(const minisign::TrustedComment& comment, const char* key) {
    return std::string(comment.Value(key).value_or("(none)"));
}

// Reads the torrent packed in a release archive. The checks are EXPECT because gtest's ASSERT
// needs a function that returns void. After a failed read the test goes on with an empty summary,
// and the cause is already recorded here.
kit::TorrentSummary TorrentIn(const fs::path& archive) {
    QString error;
    const auto entry = publish::ReadTorrentArchive(archive, error);
    EXPECT_TRUE(entry) << error.toStdString();
    const auto summary = entry ? kit::ReadTorrent(entry->bytes) : std::nullopt;
    EXPECT_TRUE(summary);
    return summary.value_or(kit::TorrentSummary{});
}

// Picks the first line of the tool's output that starts with "torrent " and holds the name between
// two blanks. The blanks matter: "data1.pak" must not match a line that only holds
// "data1.pak.zip". Without a match the result is empty, so a caller looking for some text in it
// fails its check.
std::string ReleaseLine(const ToolResult& run, const std::string& name) {
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("torrent ", 0) == 0 && line.find(" " + name + " ") != std::string::npos) {
            return line;
        }
    }
    return {};
}

// Follows one release from the command line to the folder: first each file's archive, signature,
// torrent and printed line, then the information file that lists them all, and last a check of one
// signature by a program other than the project's own.
TEST(Release, EveryFileIsPublishedAndSignedForItsRelease) {
    Publisher publisher;
    const ToolResult run =
        publisher.Release({"--release", "r1", "--tracker", "http://127.0.0.1:6969/announce",
                           publisher.Payload("data1.pak", 600000).string(),
                           publisher.Payload("setup.exe", 70000, true).string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string base = publisher.baseUrl() + "/releases/r1/";
    for (const std::string name : {"data1.pak", "setup.exe"}) {
        SCOPED_TRACE(name);
        const fs::path archive = publisher.release("r1") / (name + ".zip");
        const auto comment = publisher.Verified(archive);
        // ASSERT, because the lines below dereference the comment.
        ASSERT_TRUE(comment);
        EXPECT_EQ(Value(*comment, "product"), "TestVale");
        EXPECT_EQ(Value(*comment, "file"), name + ".zip");
        EXPECT_EQ(Value(*comment, "release"), "r1");
        EXPECT_TRUE(comment->Number("time"));
        const kit::TorrentSummary torrent = TorrentIn(archive);
        EXPECT_TRUE(torrent.singleFile);
        EXPECT_EQ(torrent.name, name);
        // The web seed is the address of the bare file, not of its archive: data1.pak has the
        // address ending in /releases/r1/data1.pak, although this torrent was read out of
        // data1.pak.zip.
        EXPECT_EQ(torrent.webSeeds, std::vector<std::string>{base + name});
        EXPECT_EQ(torrent.trackers, std::vector<std::string>{"http://127.0.0.1:6969/announce"});
        // Only setup.exe was made with true as the last argument of Payload, so the flag must be
        // set for it and clear for data1.pak.
        EXPECT_EQ(torrent.executable, name == "setup.exe");
        // The summary above came from the archive. This check takes the loose .torrent file beside
        // it and compares it with the published bytes.
        EXPECT_TRUE(kit::FileMatchesTorrent(
            fixtures::ReadFile(publisher.release("r1") / (name + ".torrent")),
            publisher.release("r1") / name));
        EXPECT_NE(ReleaseLine(run, name).find(torrent.infoHash), std::string::npos) << run.out;
        // What nginx's workers, another user, must read.
        EXPECT_NE(fs::status(publisher.release("r1") / name).permissions() & fs::perms::others_read,
                  fs::perms::none);
    }
    const publish::ReleaseListing listing =
        publish::ReadListing(fixtures::ReadFile(publisher.infoFile()));
    // Vectors compare in order, so the listing has to name data1.pak before setup.exe, as the
    // command line did.
    EXPECT_EQ(listing.fileUrls, (std::vector<std::string>{base + "data1.pak", base + "setup.exe"}));
    EXPECT_EQ(listing.archiveUrls,
              (std::vector<std::string>{base + "data1.pak.zip", base + "setup.exe.zip"}));
    const auto info = publisher.Verified(publisher.infoFile());
    ASSERT_TRUE(info);
    EXPECT_EQ(Value(*info, "file"), "Info.ini");
    EXPECT_EQ(Value(*info, "release"), "r1");
    // The minisign program verifies what tw-publish signed.
    fixtures::WriteFile(publisher.folder() / "key.pub",
                        publisher.keys().keys().front().ToFileText());
    // Without a signature argument minisign looks for the signed file's name with .minisig added,
    // so this also pins where the signature is put.
    const ToolResult minisign =
        RunTool({"minisign", "-V", "-p", (publisher.folder() / "key.pub").string(), "-m",
                 (publisher.release("r1") / "data1.pak.zip").string()});
    EXPECT_EQ(minisign.status, 0) << minisign.err;
}

// Releases the same two paths twice, with one byte more in data2.pak the second time. An info-hash
// covers only the torrent's info part. Web seeds and trackers lie outside it, so the kept torrent
// can get new ones and still be the same torrent to its peers.
TEST(Release, AnUnchangedFileKeepsItsTorrentAndAChangedOneGetsANewOne) {
    Publisher publisher;
    const fs::path kept = publisher.Payload("data1.pak", 300000);
    const fs::path changed = publisher.Payload("data2.pak", 200000);
    ASSERT_EQ(publisher.Release({"--release", "r1", kept.string(), changed.string()}).status, 0);
    // Writes data2.pak again with 200001 bytes instead of 200000. The second release passes the
    // old path, so the test relies on Payload using one place for one name.
    publisher.Payload("data2.pak", 200001);
    // Another piece size would give the kept file another info-hash, were it made again.
    const ToolResult second =
        publisher.Release({"--release", "r2", "--piece-kib", "64", "--tracker",
                           "udp://127.0.0.1:6969", kept.string(), changed.string()});
    ASSERT_EQ(second.status, 0) << second.err;
    const auto before = TorrentIn(publisher.release("r1") / "data1.pak.zip");
    const auto after = TorrentIn(publisher.release("r2") / "data1.pak.zip");
    EXPECT_EQ(after.infoHash, before.infoHash);
    // The address holds the release id, so it must move to r2 even though the info-hash stays.
    EXPECT_EQ(after.webSeeds,
              std::vector<std::string>{publisher.baseUrl() + "/releases/r2/data1.pak"});
    EXPECT_EQ(after.trackers, std::vector<std::string>{"udp://127.0.0.1:6969"});
    EXPECT_NE(ReleaseLine(second, "data1.pak").find("unchanged since release r1"),
              std::string::npos)
        << second.out;
    EXPECT_NE(TorrentIn(publisher.release("r2") / "data2.pak.zip").infoHash,
              TorrentIn(publisher.release("r1") / "data2.pak.zip").infoHash);
    EXPECT_NE(ReleaseLine(second, "data2.pak").find("(new)"), std::string::npos);
    // One copy of the unchanged bytes on the disk.
    EXPECT_EQ(fs::hard_link_count(publisher.release("r2") / "data1.pak"), 2u);
}

// The second release names neither the downloader nor its version. Both must come from r1, and the
// program must still appear under r2's own address.
TEST(Release, TheDownloaderIsSignedWithItsVersionAndKeptByTheNextRelease) {
    Publisher publisher;
    const fs::path program = publisher.Payload("tw-download", 50000, true);
    const fs::path data = publisher.Payload("data1.pak", 10000);
    ASSERT_EQ(publisher
                  .Release({"--release", "r1", "--downloader", program.string(),
                            "--downloader-version", "1.0.0.34309", data.string()})
                  .status,
              0);
    ASSERT_EQ(publisher.Release({"--release", "r2", data.string()}).status, 0);
    const publish::ReleaseListing listing =
        publish::ReadListing(fixtures::ReadFile(publisher.infoFile()));
    EXPECT_EQ(listing.downloaderVersion, "1.0.0.34309");
    EXPECT_EQ(listing.downloaderUrl, publisher.baseUrl() + "/releases/r2/tw-download");
    const auto comment = publisher.Verified(publisher.release("r2") / "tw-download");
    ASSERT_TRUE(comment);
    EXPECT_EQ(Value(*comment, "file"), "tw-download");
    // The comment says r2, so the kept program was signed anew. A copy of r1's signature would
    // still say r1.
    EXPECT_EQ(Value(*comment, "release"), "r2");
    EXPECT_EQ(Value(*comment, "version"), "1.0.0.34309");
}

// Each refusal says why and leaves the server root as it was (a published release in it).
TEST(Release, WhatTheDownloaderWouldRefuseIsRefusedBeforeAnythingIsWritten) {
    Publisher publisher;
    const std::string data = publisher.Payload("data1.pak", 20000).string();
    // This release gives the refusals something to damage, and its id is the one that the "release
    // id in use" case asks for again.
    ASSERT_EQ(publisher.Release({"--release", "r0", data}).status, 0);
    // The same bytes under the same name in another folder: both would be published as data1.pak
    // in one release folder, so the equal names are enough for a refusal.
    const fs::path other = publisher.folder() / "other" / "data1.pak";
    fs::create_directories(other.parent_path());
    fs::copy_file(data, other);
    fs::create_directories(publisher.folder() / "a-folder");
    std::vector<std::string> eight;
    // Seven names of 101 characters with a release id of 60. Each file's address holds both, so
    // the addresses alone take at least 7 * 161 = 1127 characters, more than 1024, while the
    // number of files stays at the permitted seven.
    std::vector<std::string> longNames = {"--release", std::string(60, 'r')};
    for (int index = 0; index < 8; ++index) {
        eight.push_back(publisher.Payload("part" + std::to_string(index), 10).string());
        // All eight short names go into the case of too many files. The long names stop at seven,
        // or that case would be refused for its count and never reach the size limit.
        if (index < 7) {
            longNames.push_back(
                publisher.Payload(std::to_string(index) + std::string(100, 'n'), 10).string());
        }
    }
    // A well-formed key that the product file does not name, so the refusal has to come from
    // comparing keys and not from failing to read one.
    fixtures::WriteFile(publisher.folder() / "other.key",
                        *minisign::SecretKey::Generate().ToFileText(""));
    // The field says holds a fragment of the expected message, not the whole of it, so the text
    // around it can change freely. The field what only labels a failure.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::string missing = (publisher.folder() / "missing.pak").string();
    // Each case is meant to have one fault, which is why most also pass the good file data. The
    // payloads are written while this list is built, before the tree is noted below.
    const std::vector<Case> cases = {
        {"a missing file", {missing}, "does not exist"},
        {"a folder", {(publisher.folder() / "a-folder").string()}, "is not a regular file"},
        {"more files than fit", eight, "8 package files: the information file holds at most 7"},
        {"a name with a blank", {publisher.Payload("data 2.pak", 10).string()}, "may hold only"},
        {"a name the downloader rewrites",
         {publisher.Payload("data.zip.pak", 10).string()},
         "holds '.zip' or '.torrent'"},
        {"a hidden name", {publisher.Payload(".data", 10).string()}, "starts with '.'"},
        {"two files of one name", {data, other.string()}, "two files of the name 'data1.pak'"},
        {"the information file's name",
         {publisher.Payload("Info.ini", 10).string()},
         "two files of the name 'Info.ini'"},
        {"an information file beyond 1024 bytes", longNames, "the downloader reads 1024"},
        {"a release id in use", {"--release", "r0", data}, "the release r0 is in"},
        {"a bad release id", {"--release", "../up", data}, "the release id '../up'"},
        {"a base URL without a scheme",
         {"--base-url", "127.0.0.1:18999/game", data},
         "--base-url must be an http:// or https:// address"},
        {"a base URL the product's address is not under",
         {"--base-url", "http://127.0.0.1:18999/other", data},
         "is not a file under --base-url"},
        {"another key",
         {"--key", (publisher.folder() / "other.key").string(), data},
         "is not the product's"},
        {"a key that is no key", {"--key", data, data}, "is not a minisign secret key"},
        {"a downloader without its version", {"--downloader", data, data}, "go together"},
        {"a tracker without a scheme", {"--tracker", "127.0.0.1:6969", data}, "--tracker must be"},
    };
    // Noted once for all the cases, so anything that one refusal leaves behind also fails the
    // cases after it.
    const std::string tree = publisher.Tree();
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.what);
        // Later options win, so a case's own --base-url or --key replaces the publisher's.
        const ToolResult run = publisher.Release(refused.arguments);
        // A refusal ends with 1. Wrong usage is another matter and ends with 64, as the prune test
        // below expects for --keep 0.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(refused.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        EXPECT_EQ(publisher.Tree(), tree);
    }
}

TEST(Release, AnAddressLongerThanTheDownloaderReadsIsRefused) {
    // The base address has 23 + 170 = 193 characters and the file name 94. Together that is 287,
    // above 259 even before the release's part of the path is added.
    Publisher publisher("http://127.0.0.1:18999/" + std::string(170, 'p'));
    const ToolResult run =
        publisher.Release({publisher.Payload(std::string(90, 'n') + ".pak", 10).string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("characters; the downloader takes 259"), std::string::npos) << run.err;
    // On a first release not even the server root may be created before the checks have passed.
    EXPECT_FALSE(fs::exists(publisher.root()));
}

TEST(Release, AnEncryptedKeyTakesItsPasswordFromAFileAndNeverAsksWithoutATerminal) {
    Publisher publisher;
    // Replaces the publisher's key by one with a password. The product file is written again below
    // to match it.
    const minisign::SecretKey key = minisign::SecretKey::Generate();
    // Light key derivation limits keep the test quick; the file says which were used.
    fixtures::WriteFile(publisher.key(), *key.ToFileText("right horse", {524288, 16u << 20}));
    // The product file must name the new public key. Otherwise the last run would be refused as
    // using a key that is not the product's, even with the right password.
    fixtures::WriteFile(
        publisher.product(),
        "[General]\r\nProductName=TestVale\r\nconfigureFileDownloadUrl=" + publisher.baseUrl() +
            "/config/Info.ini\r\nupdatePublicKey=" + key.publicKey().ToBase64() + "\r\n");
    // The file ends in a line break that the password does not have, so the last run succeeds only
    // if the break is not taken as part of the password.
    fixtures::WriteFile(publisher.folder() / "right", "right horse\n");
    fixtures::WriteFile(publisher.folder() / "wrong", "wrong horse\n");
    const std::string data = publisher.Payload("data1.pak", 1000).string();

    // RunTool gives the program a file as standard input, so there is no terminal to ask on. The
    // tool must end with an error here instead of waiting.
    const ToolResult unasked = publisher.Release({data});
    EXPECT_EQ(unasked.status, 1);
    EXPECT_NE(unasked.err.find("standard input is not a terminal"), std::string::npos)
        << unasked.err;
    const ToolResult wrong =
        publisher.Release({"--password-file", (publisher.folder() / "wrong").string(), data});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("cannot read the secret key"), std::string::npos) << wrong.err;
    // Checked after both failed runs, so neither of them may have begun to write.
    EXPECT_FALSE(fs::exists(publisher.root()));
    // The same key and data with the right password succeed, which shows that the password was the
    // only thing wrong before.
    const ToolResult right =
        publisher.Release({"--password-file", (publisher.folder() / "right").string(), data});
    EXPECT_EQ(right.status, 0) << right.err;
}

TEST(Resign, SignsTheSameReleaseAgainLaterAndOnlyWhatVerifies) {
    Publisher publisher;
    ASSERT_EQ(
        publisher.Release({"--release", "r1", publisher.Payload("a.pak", 1000).string()}).status,
        0);
    const std::string text = fixtures::ReadFile(publisher.infoFile());
    const long long before = *publisher.Verified(publisher.infoFile())->Number("time");
    // Lets a time counted in whole seconds move on. Without the pause both signatures could carry
    // the same number and the comparison below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // No release id is passed, so the tool has to take it from what is already published. The same
    // command serves for both runs.
    const std::vector<std::string> resign = {"resign",
                                             "--product",
                                             publisher.product().string(),
                                             "--key",
                                             publisher.key().string(),
                                             "--out",
                                             publisher.root().string()};
    const ToolResult run = RunPublish(resign);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto after = publisher.Verified(publisher.infoFile());
    ASSERT_TRUE(after);
    EXPECT_EQ(Value(*after, "release"), "r1");
    EXPECT_GT(*after->Number("time"), before);
    // Only the signature is renewed; the information file keeps its bytes.
    EXPECT_EQ(fixtures::ReadFile(publisher.infoFile()), text);

    // An information file changed on the server is not signed again.
    fixtures::WriteFile(publisher.infoFile(), text + "x");
    // One added byte makes the old signature invalid. Signing again would vouch for the changed
    // text, so the refusal must leave the signature file as it is.
    const std::string signature = fixtures::ReadFile(publisher.infoFile().string() + ".minisig");
    const ToolResult refused = RunPublish(resign);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("does not verify with the product's key"), std::string::npos)
        << refused.err;
    EXPECT_EQ(fixtures::ReadFile(publisher.infoFile().string() + ".minisig"), signature);
}

TEST(Prune, KeepsTheNewestReleasesAndLeavesOtherFoldersAlone) {
    Publisher publisher;
    const std::string data = publisher.Payload("a.pak", 1000).string();
    // The releases are made from oldest to newest, so keeping two must remove r1 and nothing else.
    for (const std::string id : {"r1", "r2", "r3"}) {
        ASSERT_EQ(publisher.Release({"--release", id, data}).status, 0);
        // The releases' signing times differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    // Created last, so it is the newest folder here. If it counted as one of the two to keep, r2
    // would be removed.
    fs::create_directories(publisher.root() / "releases" / "not-a-release");
    const ToolResult run = RunPublish({"prune", "--keep", "2", "--out", publisher.root().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(publisher.release("r1")));
    EXPECT_TRUE(fs::exists(publisher.release("r2")));
    EXPECT_TRUE(fs::exists(publisher.release("r3")));
    EXPECT_TRUE(fs::exists(publisher.root() / "releases" / "not-a-release"));
    EXPECT_NE(run.out.find("removed release r1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left alone"), std::string::npos) << run.out;
    // Keeping no release is answered as wrong usage, not carried out.
    EXPECT_EQ(RunPublish({"prune", "--keep", "0", "--out", publisher.root().string()}).status, 64);
}

TEST(Keygen, MakesAPairAndTheLineForOneOrTwoKeys) {
    fixtures::ScratchFolder folder;
    // Makes the pair name and name.pub in the scratch folder. The tests below vary only the name
    // and the added options.
    const auto keygen = [&folder](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> command = {"keygen", "--secret-key", (folder / name).string(),
                                            "--public-key", (folder / (name + ".pub")).string()};
        command.insert(command.end(), more.begin(), more.end());
        return RunPublish(command);
    };
    const ToolResult first = keygen("old", {"--no-password"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The mask leaves the nine permission bits, which must be exactly 0600: nobody but the owner
    // may read the secret key.
    EXPECT_EQ(fs::status(folder / "old").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto old = minisign::PublicKey::FromFileText(fixtures::ReadFile(folder / "old.pub"));
    ASSERT_TRUE(old);
    // The line break right after the key shows that the line holds this one key and no list.
    EXPECT_NE(first.out.find("updatePublicKey=" + old->ToBase64() + "\n"), std::string::npos);
    const auto secret = minisign::SecretKey::FromFileText(fixtures::ReadFile(folder / "old"), "");
    ASSERT_TRUE(secret);
    // Ties the two files together: the secret key must yield the very key that the .pub file
    // holds.
    EXPECT_EQ(secret->publicKey(), *old);

    const ToolResult rotation =
        keygen("new", {"--no-password", "--previous-key", (folder / "old.pub").string()});
    ASSERT_EQ(rotation.status, 0) << rotation.err;
    const auto fresh = minisign::PublicKey::FromFileText(fixtures::ReadFile(folder / "new.pub"));
    ASSERT_TRUE(fresh);
    // During a change of keys the line holds both, the old one first, so that a product file with
    // it accepts signatures of either.
    const std::string line = "updatePublicKey=" + old->ToBase64() + "," + fresh->ToBase64();
    EXPECT_NE(rotation.out.find(line + "\n"), std::string::npos) << rotation.out;
    // Cuts at the first '=', the one after the setting's name, and has the project's own parser
    // read the rest as a list of two keys.
    EXPECT_EQ(minisign::PublicKeyList::Parse(line.substr(line.find('=') + 1)).keys().size(), 2u);

    const std::string oldKey = fixtures::ReadFile(folder / "old");
    // An existing secret key must not be overwritten, since its bytes could not be made again.
    EXPECT_EQ(keygen("old", {"--no-password"}).status, 1);
    EXPECT_EQ(fixtures::ReadFile(folder / "old"), oldKey);
    // Without --no-password the tool needs a password, and there is no terminal to ask on. It must
    // fail without leaving a key file.
    const ToolResult unasked = keygen("third", {});
    EXPECT_EQ(unasked.status, 1);
    EXPECT_NE(unasked.err.find("standard input is not a terminal"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "third"));
}

}  // namespace
}  // namespace publish_tests
