// The HTTP rows of bench/faults.sh: http_fetch against the fault-injecting server on 127.0.0.1,
// each case several times. A trial is good when the call returns the code the fetch rules give
// and the target is then byte-identical to the served file (success) or untouched (failure),
// with no partial file left behind.
//
//   fault_http [REPEATS] [ROW]     rows: http (the default), no-validator
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FaultHttpServer.h"
#include "ScratchFolder.h"
#include "TrialTally.h"
#include "net/HttpFetch.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FaultHttpServer;
using Reply = FaultHttpServer::Reply;

constexpr size_t kSize = 1u << 20;
constexpr size_t kChunk = 256u << 10;
const std::string kOldTarget = "the target as it was before the fetch\n";

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

struct Case {
    std::string name;
    std::string body;            // what the server starts with
    std::vector<Reply> replies;  // the last one repeats
    uint32_t expected = 0;       // the code the rules give
    std::string finalBody = {};  // the resource after the changes; empty: `body`
    int attempts = 3;
};

Reply Dropped(size_t after, std::string etag = "\"v1\"") {
    return Reply{.stopAfter = after, .etag = std::move(etag)};
}

Reply Good(std::string etag = "\"v1\"") {
    return Reply{.etag = std::move(etag)};
}

std::vector<Case> Cases() {
    const std::string body = RandomBytes(kSize, 1);
    std::vector<Case> cases;
    for (const size_t offset : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097},
                                size_t{65536}, kSize / 2, kSize - 4096, kSize - 2, kSize - 1}) {
        cases.push_back(
            {"drop after " + std::to_string(offset) + " bytes", body, {Dropped(offset), Good()}});
    }
    const std::string twoMiB = RandomBytes(2 * kSize, 2);
    cases.push_back({"drop every 256 KiB", twoMiB, {Dropped(kChunk)}, 0, {}, 10});
    cases.push_back({"404", body, {Reply{.status = 404}}, 404});
    cases.push_back(
        {"500 twice, then good", body, {Reply{.status = 500}, Reply{.status = 500}, Good()}});
    cases.push_back({"no length", body, {Reply{.sendLength = false}}, FETCH_ERR_NO_LENGTH});
    cases.push_back({"chunked", body, {Reply{.chunked = true}}, FETCH_ERR_NO_LENGTH});
    cases.push_back({"short body (length says more)",
                     body,
                     {Reply{.lengthText = std::to_string(kSize + 1000)}},
                     FETCH_ERR_SHORT_BODY});
    cases.push_back({"long body (length says less)",
                     body,
                     {Reply{.lengthText = std::to_string(kSize - 1000)}},
                     FETCH_ERR_LONG_BODY});
    cases.push_back({"long body once, then good",
                     body,
                     {Reply{.lengthText = std::to_string(kSize - 1000)}, Good()}});
    cases.push_back({"range ignored",
                     body,
                     {Dropped(kSize / 2), Reply{.honourRange = false, .etag = "\"v1\""}}});
    cases.push_back({"416 without */size",
                     body,
                     {Dropped(kSize / 2), Reply{.refuseRange = true, .etag = "\"v1\""}}});
    cases.push_back({"416 with */size",
                     body,
                     {Dropped(kSize / 2),
                      Reply{.refuseRange = true, .refusalNamesSize = true, .etag = "\"v1\""}}});
    struct Change {
        const char* name;
        std::string body;
    };
    const Change changes[] = {{"same size", RandomBytes(kSize, 3)},
                              {"longer", RandomBytes(kSize + 65536, 4)},
                              {"shorter", RandomBytes(kSize / 3, 5)}};
    for (const Change& change : changes) {
        cases.push_back({std::string("changed between attempts, ") + change.name,
                         body,
                         {Dropped(kSize / 2), Reply{.body = change.body, .etag = "\"v2\""}},
                         0,
                         change.body});
    }
    cases.push_back({"changed between attempts, longer, no validator",
                     body,
                     {Dropped(kSize / 2, ""), Reply{.body = changes[1].body}},
                     0,
                     changes[1].body});
    cases.push_back({"stall after half, then good",
                     body,
                     {Reply{.stopAfter = kSize / 2, .stall = true, .etag = "\"v1\""}, Good()}});
    cases.push_back({"stall before the body, then good",
                     body,
                     {Reply{.stopAfter = 0, .stall = true, .etag = "\"v1\""}, Good()}});
    return cases;
}

// The resource changes at the same size after a drop, and nothing the server sends tells the
// versions apart (no validator, or a weak ETag that stays): only fetching afresh gives the new
// version whole.
std::vector<Case> NoValidatorCases() {
    const std::string before = RandomBytes(kSize, 6);
    const std::string after = RandomBytes(kSize, 7);
    std::vector<Case> cases;
    for (const char* etag : {"", "W/\"v1\""}) {
        for (const size_t offset : {size_t{1}, size_t{4096}, kSize / 2, kSize - 1}) {
            cases.push_back({std::string("same size, ") + (*etag ? "weak ETag" : "no validator") +
                                 ", drop after " + std::to_string(offset),
                             before,
                             {Dropped(offset, etag), Reply{.body = after, .etag = etag}},
                             0,
                             after});
        }
    }
    return cases;
}

std::string ReadOrEmpty(const fs::path& path) {
    return fs::exists(path) ? fixtures::ReadFile(path) : std::string();
}

// Points the temporary folder, where the partial files go, at `folder` while it lives.
class TemporaryFolderAt {
  public:
    explicit TemporaryFolderAt(const fs::path& folder) {
        if (const char* before = std::getenv("TMPDIR")) {
            before_ = before;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt() {
        if (before_) {
            ::setenv("TMPDIR", before_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

  private:
    std::optional<std::string> before_;
};

// One fetch of the case; empty when it went as the rules say, else what did not.
std::string Run(const Case& c) {
    fixtures::ScratchFolder scratch;
    const fs::path temp = scratch / "tmp";
    fixtures::MakePrivateFolder(temp);
    const TemporaryFolderAt partialFiles(temp);
    const fs::path target = scratch / "target.bin";
    fixtures::WriteFile(target, kOldTarget);

    FaultHttpServer server(c.body, 60);
    server.SetReplies(c.replies);
    // No pause between attempts; a stall is given up after two seconds.
    const FetchPolicy policy{c.attempts, std::chrono::milliseconds(0), 2, {}};
    const uint32_t code = http_fetch_with_policy(server.url(), target.string(), policy);

    std::string why;
    if (code != c.expected) {
        why = "code " + std::to_string(code) + ", the rules give " + std::to_string(c.expected);
    }
    const std::string now = ReadOrEmpty(target);
    const std::string& served = c.finalBody.empty() ? c.body : c.finalBody;
    if (code == 0 && now != served) {
        why += (why.empty() ? "" : "; ") + std::string("target differs from the served file");
    }
    if (code != 0 && now != kOldTarget) {
        why += (why.empty() ? "" : "; ") + std::string("a failed fetch changed the target");
    }
    if (!fs::is_empty(temp)) {
        why += (why.empty() ? "" : "; ") + std::string("a partial file was left");
    }
    return why;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 4;
    const std::string row = argc > 2 ? argv[2] : "http";
    if (row != "http" && row != "no-validator") {
        std::fprintf(stderr, "no row %s\n", row.c_str());
        return 64;
    }
    TrialTally tally(row);
    for (const Case& c : row == "http" ? Cases() : NoValidatorCases()) {
        for (int i = 0; i < repeats; ++i) {
            const std::string why = Run(c);
            tally.Record(c.name + " #" + std::to_string(i + 1), why.empty(), why);
        }
    }
    return tally.Finish();
}
