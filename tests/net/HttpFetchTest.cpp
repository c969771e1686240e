/*
 * Drives http_fetch_with_policy and http_fetch_attempt against local servers whose answers are
 * scripted. A test queues replies, fetches into a target, then checks the result code, the
 * target's bytes, the temporary folder and the requests the server recorded. Policy-level tests
 * let the function retry by itself; attempt-level tests hand one PartialFile from call to call, so
 * its state can be inspected in between. The fixture points TMPDIR at a private folder, which must
 * happen before a fetch creates a partial file. A result of 0 means success; an HTTP error status
 * or a FETCH_ERR code means failure.
 */
#include "net/HttpFetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "FaultHttpServer.h"
#include "NginxServer.h"
#include "ScratchFolder.h"

namespace {

using fixtures::FaultHttpServer;
using Reply = FaultHttpServer::Reply;
namespace fs = std::filesystem;

// Zero pause between attempts and a 5 second limit keep the tests fast. The empty last field is a
// stop token that can never fire, so only the attempts end such a fetch.
FetchPolicy Quick(int attempts) {
    return FetchPolicy{attempts, std::chrono::milliseconds(0), 5, {}};
}

// The reply of a server that names the version by its ETag, as a continuation needs.
Reply Tagged(Reply reply = {}) {
    // The quotes belong to the ETag value. Without a W/ in front it is a strong tag, the kind a
    // continuation may name; PartialHolding uses the same one, so its files pass for this version.
    reply.etag = "\"v1\"";
    return reply;
}

// The size is the seed, so a given size yields the same bytes in each run and a failure can be
// repeated. Because the content has no pattern, a piece spliced in at a wrong offset shows up in a
// comparison. Two bodies that must differ need different sizes here.
std::string RandomBytes(size_t size) {
    std::mt19937 generator(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // Keeps the low eight bits of each 32-bit number, so zero bytes and line ends occur in the
        // body too.
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so files left in one test's scratch folder
// do not reach the next. The environment is different: it belongs to the process, and a variable
// set by one test stays set until another overwrites it.
class HttpFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder has to exist before TMPDIR names it, since TempFiles would throw on a missing
        // folder and the fetch puts its partial files there.
        fixtures::MakePrivateFolder(temp());
        ::setenv("TMPDIR", temp().c_str(), 1);
    }

    // Kept apart from the target's folder, so that TempFiles counts leftovers only and never the
    // finished target.
    fs::path temp() const { return scratch_ / "tmp"; }
    std::string target() const { return (scratch_ / "target.bin").string(); }

    // The files in the temporary folder, where partial files live.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        // The iteration order is unspecified. Callers only ask whether the list is empty; a test
        // that compares names would have to sort them.
        for (const auto& entry : fs::directory_iterator(temp())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // A partial file holding `bytes`, as an earlier attempt would have left it.
    PartialFile PartialHolding(std::string_view bytes) const {
        // The tag equals the one Tagged puts on replies, so the attempt can ask for a continuation
        // instead of the whole body.
        PartialFile partial{.name = temp() / "httpEARLIER", .etag = "\"v1\""};
        fixtures::WriteFile(partial.name, bytes);
        return partial;
    }

    fixtures::ScratchFolder scratch_;
};

TEST_F(HttpFetchTest, ErrorStatusIsAskedEveryAttemptAndLeavesNothingBehind) {
    FaultHttpServer server("resource");
    // The one reply answers all ten requests: the server goes on with its last reply once the list
    // is used up. Other tests here count on that too.
    server.SetReplies({Reply{.status = 404}});
    fixtures::WriteFile(target(), "old");

    // When the server answers with an error status, that status itself is the result.
    EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(10)), 404u);

    EXPECT_EQ(server.requests().size(), 10u);
    EXPECT_TRUE(TempFiles().empty());
    // The old target survives because it is replaced only after a complete download.
    EXPECT_EQ(fixtures::ReadFile(target()), "old");
}

TEST_F(HttpFetchTest, RequestsCarryTheAgentAndGoDirectlyDespiteProxySettings) {
    // No test server listens at this proxy address. If a setting in either spelling were obeyed,
    // the request would miss the server and both the result and the request count would be wrong.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    FaultHttpServer server("resource");

    EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(1)), 0u);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].userAgent, "HTTPDOWNLOAD");
    // With no partial file to continue, the request has no range.
    EXPECT_EQ(server.requests()[0].range, "");
    EXPECT_EQ(fixtures::ReadFile(target()), "resource");
}

TEST_F(HttpFetchTest, WithoutAUsableLengthEveryAttemptFailsBeforeAnyFileExists) {
    // Missing, zero, negative, non-numeric and over-long lengths share one error. The last text
    // reads as 8, the true size of "resource", so its 41 characters are the only ground for
    // refusing it.
    const std::vector<Reply> cases = {
        Reply{.sendLength = false},
        Reply{.lengthText = "0"},
        Reply{.lengthText = "-12"},
        Reply{.lengthText = "twelve"},
        // Too long for the value buffer, although it is a number.
        Reply{.lengthText = std::string(40, '0') + "8"},
    };
    for (const Reply& reply : cases) {
        SCOPED_TRACE(reply.lengthText.value_or("(none)"));
        FaultHttpServer server("resource");
        server.SetReplies({reply});
        PartialFile partial;

        EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)),
                  FETCH_ERR_NO_LENGTH);
        // An empty name means that no partial file was created: the length is checked before the
        // file is made.
        EXPECT_TRUE(partial.name.empty());
        // Retrying does not hide the cause; after three attempts the caller still gets the length
        // error.
        EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(3)), FETCH_ERR_NO_LENGTH);

        EXPECT_TRUE(TempFiles().empty());
        EXPECT_FALSE(fs::exists(target()));
    }
}

// The second answer after a drop at half: a proper range, the whole body again (range ignored,
// the file starts afresh), or a refusal of the range, after which the whole body is asked for.
TEST_F(HttpFetchTest, DropAtHalfContinuesToAByteIdenticalCopy) {
    // The size is 307207 bytes, so half is 153603 and the second request must ask for
    // "bytes=153603-". The odd size keeps the end of the body off any round block boundary.
    const std::string body = RandomBytes(300 * 1024 + 7);
    const size_t half = body.size() / 2;
    struct Case {
        const char* name;
        Reply second;
        // A refused range costs one request more: the dropped body, the refusal, then the whole
        // body. The last reply serves that third request as well, since without a range there is
        // nothing to refuse.
        size_t requests;
    };
    const Case cases[] = {
        {"range honoured", Tagged(), 2},
        {"range ignored", Tagged({.honourRange = false}), 2},
        {"range refused", Tagged({.refuseRange = true}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultHttpServer server(body);
        server.SetReplies({Tagged({.stopAfter = half}), c.second});

        EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(3)), 0u);

        // Comparing inside EXPECT_TRUE keeps a mismatch from printing some 300 KB of binary data.
        EXPECT_TRUE(fixtures::ReadFile(target()) == body);
        const auto requests = server.requests();
        // An assertion, because the next check indexes the second request and would read past the
        // end if there were only one.
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(half) + "-");
        EXPECT_TRUE(TempFiles().empty());
        // Without this, the next case could pass on the copy this one left.
        fs::remove(target());
    }
}

TEST_F(HttpFetchTest, RangeContinuationReadsOnlyTheMissingBytes) {
    const std::string body = RandomBytes(64 * 1024);
    FaultHttpServer server(body);
    server.SetReplies({Tagged({.stopAfter = 10000}), Tagged()});

    ASSERT_EQ(http_fetch_with_policy(server.url(), target(), Quick(2)), 0u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The server sends 10000 bytes, then the other 55536, which makes exactly 65536. A higher sum
    // would mean that bytes were sent twice.
    EXPECT_EQ(requests[0].bodyBytesSent + requests[1].bodyBytesSent, body.size());
}

// Received bytes wait in a buffer before they reach the partial file. A drop before the buffer
// is flushed (before the first flush, between flushes, past a write-back window) must leave every
// received byte in the file, or the continuation would ask again for bytes it had, or splice.
TEST_F(HttpFetchTest, DropMidBufferLeavesEveryReceivedByteForTheContinuation) {
    const std::string body = RandomBytes((17 << 20) + 7);
    // The cuts are 10000, 1052673 and 9437187 bytes. None is a multiple of 4096, so a drop does
    // not fall neatly on a block boundary where the buffer might happen to be empty.
    for (const size_t cut : {size_t{10000}, size_t{(1 << 20) + 4097}, size_t{(9 << 20) + 3}}) {
        SCOPED_TRACE(cut);
        FaultHttpServer server(body);
        server.SetReplies({Tagged({.stopAfter = cut}), Tagged()});
        // Declared inside the loop so that each cut starts without a partial file, while the two
        // attempts below share this one.
        PartialFile partial;

        EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)),
                  FETCH_ERR_SHORT_BODY);
        ASSERT_FALSE(partial.name.empty());
        // Checked between the attempts because the file's size decides where the next range
        // starts: a byte still in the buffer would be missing here and be asked for again.
        EXPECT_EQ(fs::file_size(partial.name), cut);
        EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)), 0u);

        EXPECT_TRUE(fixtures::ReadFile(target()) == body);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cut) + "-");
        EXPECT_EQ(requests[0].bodyBytesSent + requests[1].bodyBytesSent, body.size());
        fs::remove(target());
    }
}

TEST_F(HttpFetchTest, CompletePartialFileNeedsNoRead) {
    const std::string body = RandomBytes(20000);
    FaultHttpServer server(body);
    server.SetReplies({Tagged()});
    // The file already holds bytes 0 to 19999, so the range starts at 20000, just past the end.
    // One request is still made, but the server sends no body, and the partial file becomes the
    // target.
    PartialFile partial = PartialHolding(body);

    EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)), 0u);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].range, "bytes=20000-");
    EXPECT_EQ(server.requests()[0].bodyBytesSent, 0u);
    EXPECT_TRUE(fixtures::ReadFile(target()) == body);
    EXPECT_FALSE(fs::exists(partial.name));
}

// More bytes than the resource has: another version wrote them, so the file starts afresh.
TEST_F(HttpFetchTest, PartialFileLongerThanTheResourceStartsAfresh) {
    for (const Reply& reply : {Tagged(), Tagged({.honourRange = false})}) {
        SCOPED_TRACE(reply.honourRange ? "range honoured" : "range ignored");
        FaultHttpServer server("0123456789");
        server.SetReplies({reply});
        // Holds 13 bytes where the resource has 10, under the same ETag. The tag therefore reveals
        // nothing and only the length shows that the file cannot be continued. The trailing "abc"
        // must not reach the target.
        PartialFile partial = PartialHolding("0123456789abc");

        EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)), 0u);

        EXPECT_EQ(fixtures::ReadFile(target()), "0123456789");
    }
}

// One answer longer than it announced must not doom the attempts after it, when the server
// answers properly again.
TEST_F(HttpFetchTest, BodyLongerThanAnnouncedFailsOnlyItsOwnAttempt) {
    const std::string body(4000, 'x');
    FaultHttpServer server(body);
    // The first reply announces 4000 bytes but sends 5000 of 'y'; the second is correct and all
    // 'x'. The different letters prove that nothing of the overlong answer gets into the target.
    server.SetReplies({Reply{.lengthText = "4000", .body = std::string(5000, 'y')}, Reply{}});
    PartialFile partial;

    EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)), FETCH_ERR_LONG_BODY);
    EXPECT_FALSE(fs::exists(target()));
    // Takes the same PartialFile as the failed attempt, so whatever that attempt left in it must
    // not spoil this one.
    EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)), 0u);

    EXPECT_TRUE(fixtures::ReadFile(target()) == body);
}

TEST_F(HttpFetchTest, BodyShorterThanAnnouncedKeepsItsBytesForTheNextAttempt) {
    FaultHttpServer server(std::string(3000, 'x'));
    // Announces 5000 bytes for a body of 3000, so the transfer ends 2000 bytes early. All 3000
    // received bytes must be in the partial file, and the target must not appear.
    server.SetReplies({Reply{.lengthText = "5000"}});
    PartialFile partial;

    EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, Quick(1)), FETCH_ERR_SHORT_BODY);

    // Must hold before the checks below, as file_size throws when there is no such file.
    ASSERT_FALSE(partial.name.empty());
    EXPECT_EQ(partial.name.parent_path(), temp());
    EXPECT_TRUE(partial.name.filename().string().starts_with("http"));
    EXPECT_EQ(fs::file_size(partial.name), 3000u);
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(HttpFetchTest, StalledTransferTimesOutAndTheNextAttemptFinishes) {
    const std::string body = RandomBytes(50000);
    FaultHttpServer server(body);
    // After 20000 bytes the server goes silent without ending the transfer, so only the client's
    // own time limit can finish the attempt.
    server.SetReplies({Tagged({.stopAfter = 20000, .stall = true}), Tagged()});
    // The limit is 1 second instead of the 5 in Quick, because this test really waits for it to
    // expire. The second of the two attempts then completes the body.
    const FetchPolicy oneSecond{2, std::chrono::milliseconds(0), 1, {}};

    EXPECT_EQ(http_fetch_with_policy(server.url(), target(), oneSecond), 0u);

    EXPECT_TRUE(fixtures::ReadFile(target()) == body);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].range, "bytes=20000-");
}

TEST_F(HttpFetchTest, ReadOnlyTargetIsReplaced) {
    FaultHttpServer server("new content");
    // With mode 0444 an ordinary user cannot open this file for writing, so the fetch cannot
    // simply write the new bytes into it as it stands.
    fixtures::WriteFile(target(), "old");
    ::chmod(target().c_str(), 0444);

    EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(1)), 0u);

    EXPECT_EQ(fixtures::ReadFile(target()), "new content");
}

// A rename cannot cross filesystems, so here the finished partial file has to be copied to the
// target's side. The test needs a second filesystem and is skipped where /dev/shm is missing or
// shares a device with the temporary folder.
TEST_F(HttpFetchTest, TargetOnAnotherFilesystemIsCopiedIntoPlace) {
    const fs::path otherFolder = "/dev/shm";
    struct stat here {
    }, there{};
    if (::stat(temp().c_str(), &here) != 0 || ::stat(otherFolder.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second filesystem at " << otherFolder;
    }
    std::string folderName = (otherFolder / "tw-net-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the path may be taken from
    // folderName only after this call.
    ASSERT_NE(::mkdtemp(folderName.data()), nullptr);
    const fs::path folder = folderName;
    const std::string body = RandomBytes(100000);
    FaultHttpServer server(body);
    const std::string otherTarget = (folder / "target.bin").string();
    fixtures::WriteFile(otherTarget, "old");

    // The results are collected first and checked after the folder is removed, because it lies
    // outside scratch_ and nothing else here deletes it.
    const uint32_t result = http_fetch_with_policy(server.url(), otherTarget, Quick(1));

    const bool identical = fixtures::ReadFile(otherTarget) == body;
    // The empty braces stand for the end iterator. The expected count of 1 is the target alone, so
    // no intermediate copy may stay beside it.
    const auto leftovers = std::distance(fs::directory_iterator(folder), {});
    fs::remove_all(folder);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(identical);
    EXPECT_EQ(leftovers, 1);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(HttpFetchTest, RedirectsAreFollowedOnlyToHttp) {
    fixtures::ScratchFolder root;
    fixtures::WriteFile(root / "real.bin", "the real file");
    fixtures::NginxServer nginx(
        root.path(),
        {.extraServerConfig = "location = /moved { return 302 /real.bin; }\n"
                              "location = /local { return 302 file:///etc/passwd; }\n"});
    ASSERT_TRUE(nginx.running()) << nginx.errorLog();

    EXPECT_EQ(http_fetch_with_policy(nginx.url("/moved"), target(), Quick(1)), 0u);
    EXPECT_EQ(fixtures::ReadFile(target()), "the real file");

    // A separate name, since target() already exists from the redirect that was followed and could
    // not show that the refused fetches wrote nothing.
    const std::string other = (scratch_ / "other.bin").string();
    // Only failure is required, not a certain code. The file: scheme must be refused both as the
    // goal of a redirect and when given directly.
    EXPECT_NE(http_fetch_with_policy(nginx.url("/local"), other, Quick(1)), 0u);
    EXPECT_NE(http_fetch_with_policy("file:///etc/passwd", other, Quick(1)), 0u);
    EXPECT_FALSE(fs::exists(other));
}

// The continuation names the version the partial file holds: its strong ETag, else its date.
// Without either, nothing can tell its bytes from another version's: the next attempt asks for
// the whole resource.
TEST_F(HttpFetchTest, ContinuationAsksOnlyForTheVersionThePartialFileHolds) {
    const std::string date = "Tue, 01 Apr 2025 10:00:00 GMT";
    struct Case {
        const char* name;
        Reply first;
        std::string ifRange;  // empty: no range asked
    };
    const Case cases[] = {
        {"ETag and date", Reply{.etag = "\"v1\"", .lastModified = date}, "\"v1\""},
        {"weak ETag and date", Reply{.etag = "W/\"v1\"", .lastModified = date}, date},
        {"date only", Reply{.lastModified = date}, date},
        {"weak ETag only", Reply{.etag = "W/\"v1\""}, ""},
        {"no validator", Reply{}, ""},
    };
    const std::string body = RandomBytes(30000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultHttpServer server(body);
        // Both replies carry the same validators and body; only the first one drops, after 10000
        // bytes.
        Reply first = c.first;
        first.stopAfter = 10000;
        Reply second = c.first;
        server.SetReplies({first, second});

        EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(2)), 0u);

        EXPECT_TRUE(fixtures::ReadFile(target()) == body);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].ifRange, "");
        const bool continued = !c.ifRange.empty();
        EXPECT_EQ(requests[1].range, continued ? "bytes=10000-" : "");
        EXPECT_EQ(requests[1].ifRange, c.ifRange);
        // With a usable validator the second answer carries the remaining 20000 bytes, without one
        // all 30000.
        EXPECT_EQ(requests[1].bodyBytesSent, continued ? body.size() - 10000 : body.size());
    }
}

// The resource changes after the first attempt dropped at half: the target must be the new
// version whole, never the old one's head with the new one's tail, also when no validator could
// tell the versions apart and only the content changed.
TEST_F(HttpFetchTest, ResourceChangedBetweenAttemptsIsFetchedAfresh) {
    const std::string old = RandomBytes(40000);
    // Seeding with 40001 and dropping one byte gives 40000 bytes that differ from old, so the size
    // cannot betray the change.
    const std::string sameSize = RandomBytes(40001).substr(1);
    const std::string longer = RandomBytes(50000);
    // Shorter than the 20000 bytes already received, so the continuation would begin past the end
    // of the new version.
    const std::string shorter = RandomBytes(15000);
    const std::string date1 = "Tue, 01 Apr 2025 10:00:00 GMT";
    const std::string date2 = "Wed, 02 Apr 2025 10:00:00 GMT";
    struct Version {
        std::string etag;
        std::string lastModified;
    };
    struct Validators {
        const char* name;
        Version before;
        Version after;
    };
    const Validators validators[] = {
        {"ETag", {"\"v1\"", ""}, {"\"v2\"", ""}},
        {"date", {"", date1}, {"", date2}},
        {"none", {}, {}},
    };
    for (const Validators& v : validators) {
        // A server that ignores If-Range may answer with a part of the new body. The client then
        // has to notice from the reply's own validator that the version has changed.
        for (const bool honoursIfRange : {true, false}) {
            for (const std::string* changed : {&sameSize, &longer, &shorter}) {
                // Without a validator there is no If-Range to honour.
                const bool validated = !v.before.etag.empty() || !v.before.lastModified.empty();
                // Leaves 15 runs: two validators with two server behaviours and three bodies, and
                // three bodies without a validator.
                if (!validated && !honoursIfRange) {
                    continue;
                }
                SCOPED_TRACE(std::string(v.name) + (honoursIfRange ? ", If-Range honoured" : "") +
                             ", new size " + std::to_string(changed->size()));
                FaultHttpServer server(old);
                server.SetReplies({Reply{.stopAfter = old.size() / 2,
                                         .etag = v.before.etag,
                                         .lastModified = v.before.lastModified},
                                   Reply{.body = *changed,
                                         .etag = v.after.etag,
                                         .lastModified = v.after.lastModified,
                                         .honourIfRange = honoursIfRange}});

                // Three attempts leave room for a further request when the answer to the range has
                // to be thrown away.
                EXPECT_EQ(http_fetch_with_policy(server.url(), target(), Quick(3)), 0u);

                EXPECT_TRUE(fixtures::ReadFile(target()) == *changed);
                EXPECT_TRUE(TempFiles().empty());
            }
        }
    }
}

// A resource larger than its caller's bound is refused on its announced length, before any body
// is stored and without another attempt; one within the bound arrives whole.
TEST_F(HttpFetchTest, ResourceOverItsBoundFailsAtOnceAndLeavesNoCopy) {
    constexpr int64_t kBound = 10000;
    const std::string body = RandomBytes(kBound + 1);
    struct Case {
        const char* name;
        std::string served;
        std::vector<Reply> replies;
        uint32_t expected;
        size_t requests;
    };
    // 2147483648 is one more than a signed 32-bit integer can hold; a length squeezed into one
    // would turn negative and slip under the bound. In the grown case the first answer stops at
    // 3000 of 5000 bytes, and the continuation then meets a resource of 10001 bytes under the same
    // ETag, so only its size gives it away.
    const Case cases[] = {
        {"one byte over", body, {Reply{}}, FETCH_ERR_TOO_LARGE, 1},
        {"announced 2 GiB", body, {Reply{.lengthText = "2147483648"}}, FETCH_ERR_TOO_LARGE, 1},
        // The version the continuation meets is too large: asked for whole, it is refused.
        {"grown between attempts",
         body,
         {Reply{.stopAfter = 3000, .body = body.substr(0, 5000), .etag = "\"v1\""},
          Reply{.etag = "\"v1\""}},
         FETCH_ERR_TOO_LARGE,
         3},
        {"exactly the bound", body.substr(0, kBound), {Reply{}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultHttpServer server(c.served);
        server.SetReplies(c.replies);
        fixtures::WriteFile(target(), "old");
        // Five attempts are allowed, so a single recorded request proves that the size error is
        // not retried.
        FetchPolicy policy = Quick(5);
        policy.maxBytes = kBound;

        EXPECT_EQ(http_fetch_with_policy(server.url(), target(), policy), c.expected);

        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_TRUE(TempFiles().empty());
        EXPECT_TRUE(fixtures::ReadFile(target()) == (c.expected == 0 ? c.served : "old"));
    }

    // Refused on its head: no partial file was ever made.
    FaultHttpServer server(body);
    // Repeated at attempt level because http_fetch_with_policy does not hand out its PartialFile,
    // whose name is checked here.
    server.SetReplies({Reply{.lengthText = "2147483648"}});
    PartialFile partial;
    EXPECT_EQ(http_fetch_attempt(server.url(), target(), partial, WithMaxBytes(Quick(1), kBound)),
              FETCH_ERR_TOO_LARGE);
    EXPECT_TRUE(partial.name.empty());
}

}  // namespace
