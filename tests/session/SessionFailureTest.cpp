// Packages broken in each way the worker can meet: every one ends the session where the player
// sees it, with the file's log line, and a new start runs all files again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ReleaseSigning.h"
#include "SessionHarness.h"
#include "ZipWriter.h"
#include "config/ReleaseRecord.h"
#include "net/ReleaseTrust.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::SessionOutcome;
using Strings = std::vector<std::string>;

void Sign(const fs::path& file) {
    fixtures::SignRelease(file, {.product = "TwSessionTest", .release = "r1"});
}

void ReplaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = fixtures::ReadFile(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    fixtures::WriteFile(file, text);
    Sign(file);  // as the publisher would
}

enum class Broken {
    ArchiveMissing,
    SignatureMissing,
    SignatureWrong,
    PlainTorrent,
    ZipWithoutTorrent,
    TorrentRefused,
    ZipSlip,
    NoSlash,
    EmptyName,
    NoFiles,
    ArchiveUnderAnotherName,
    ArchiveOfAnotherRelease,
    ArchiveOfAnotherProduct,
};

struct BrokenCase {
    Broken broken;
    const char* name;
};

void PrintTo(const BrokenCase& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenFirstFile : public SessionTest, public ::testing::WithParamInterface<BrokenCase> {
  protected:
    // Breaks the first file of the published package; returns the log lines it must give.
    Strings Break(Broken broken) {
        const fs::path archive = server_->archive("a.pak");
        const fs::path info = server_->infoFile();
        const std::string address = server_->url(server_->releasePath("a.pak.zip"));
        const std::string extractFailed =
            "Extract torrent file(" + (ProductTemp() / "a.pak.zip").string() + ") fail.";
        const auto refused = [&](const std::string& reason) {
            return Strings{"Download file fail.",
                           "Signature check refused " + address + ": " + reason};
        };
        switch (broken) {
            case Broken::ArchiveMissing:
                fs::remove(archive);
                return {"Download file fail."};
            case Broken::SignatureMissing:
                fs::remove(archive.string() + ".minisig");
                return {"Download file fail."};
            case Broken::SignatureWrong:
                fixtures::WriteFile(archive.string() + ".minisig", std::string(64, 'x'));
                return {"Download file fail."};
            case Broken::PlainTorrent:
                fs::copy_file(server_->torrent("a.pak"), archive,
                              fs::copy_options::overwrite_existing);
                Sign(archive);
                return {extractFailed};
            case Broken::ZipWithoutTorrent:
                WriteZip(archive, {{"readme.txt", "no torrent here"}});
                Sign(archive);
                return {"DLBT_Downloader_Initialize fail..."};
            case Broken::TorrentRefused:
                WriteZip(archive, {{"a.pak.torrent", "not bencoded at all"}});
                Sign(archive);
                return {"DLBT_Downloader_Initialize fail..."};
            case Broken::ZipSlip:
                WriteZip(archive, {{"a.pak.torrent", fixtures::ReadFile(server_->torrent("a.pak"))},
                                   {"../../escaped.torrent", "x"}});
                Sign(archive);
                return {extractFailed};
            case Broken::NoSlash:
                ReplaceInFile(info, address, "a.pak.zip");
                return {"File error, no '/'."};
            case Broken::EmptyName:
                ReplaceInFile(info, address, server_->url(server_->releasePath("")));
                return {"File error, no '/'."};
            case Broken::NoFiles:
                // One file all the same, with no address at all.
                ReplaceInFile(info, "FileCount=3;", "FileCount=0;");
                return {"File error, no '/'."};
            // Files the publisher signed, each served where it does not belong.
            case Broken::ArchiveUnderAnotherName:
                fs::copy_file(server_->archive("b.pak"), archive,
                              fs::copy_options::overwrite_existing);
                fs::copy_file(server_->archive("b.pak").string() + ".minisig",
                              archive.string() + ".minisig", fs::copy_options::overwrite_existing);
                return refused("signed for another file, not a.pak.zip");
            case Broken::ArchiveOfAnotherRelease:
                fixtures::SignRelease(archive, {.product = kProductName, .release = "r0"});
                return refused("signed for release r0, not the accepted release r1");
            case Broken::ArchiveOfAnotherProduct:
                fixtures::SignRelease(archive, {.product = "TwOtherProduct", .release = "r1"});
                return refused("signed for another product, not TwSessionTest");
        }
        return {};
    }
};

TEST_P(BrokenFirstFile, EndsTheSessionVisiblyAndFetchesNothingMore) {
    auto options = Files({"a.pak", "b.pak", "c.pak"});
    options.seeders = false;
    Serve(options);
    const Strings logLines = Break(GetParam().broken);
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome(30s));
    EXPECT_EQ(view_.outcome, SessionOutcome::FileFailed);
    for (const std::string& line : logLines) {
        EXPECT_TRUE(Logged(line)) << line;
    }
    EXPECT_EQ(view_.Starting("status ").back(), "status 失败...");
    EXPECT_TRUE(view_.startEnabled);
    EXPECT_TRUE(view_.folderEnabled);
    const session::FileTable& files = session_->files();
    EXPECT_EQ(files.result_codes[0], session::FILE_RESULT_FAILED);
    EXPECT_EQ(files.result_codes[1], session::FILE_RESULT_NOT_STARTED);
    EXPECT_EQ(files.finished_count, 0);
    EXPECT_EQ(files.current_index, 0);
    EXPECT_EQ(session_->downloader(), nullptr);
    RunUntil([] { return false; }, 300ms);  // a worker that went on would have fetched by now
    EXPECT_EQ(server_->requests(server_->releasePath("b.pak")), Strings{});
    // Nothing was written outside the product's temporary folder and the save folder.
    EXPECT_FALSE(fs::exists(scratch_ / "escaped.torrent"));
    EXPECT_FALSE(fs::exists(scratch_ / "tmp" / "escaped.torrent"));
    if (logLines.front() == "Download file fail.") {
        EXPECT_FALSE(fs::exists(ProductTemp() / "a.pak.zip"));  // never kept unverified
    }
    ExitUntilClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Packages, BrokenFirstFile,
    ::testing::Values(BrokenCase{Broken::ArchiveMissing, "ArchiveMissing"},
                      BrokenCase{Broken::SignatureMissing, "SignatureMissing"},
                      BrokenCase{Broken::SignatureWrong, "SignatureWrong"},
                      BrokenCase{Broken::PlainTorrent, "PlainTorrentInsteadOfZip"},
                      BrokenCase{Broken::ZipWithoutTorrent, "ZipWithoutTorrent"},
                      BrokenCase{Broken::TorrentRefused, "TorrentTheKitRefuses"},
                      BrokenCase{Broken::ZipSlip, "ZipSlip"},
                      BrokenCase{Broken::NoSlash, "AddressWithoutSlash"},
                      BrokenCase{Broken::EmptyName, "AddressWithoutName"},
                      BrokenCase{Broken::NoFiles, "InformationFileWithNoFiles"},
                      BrokenCase{Broken::ArchiveUnderAnotherName, "ArchiveUnderAnotherName"},
                      BrokenCase{Broken::ArchiveOfAnotherRelease, "ArchiveOfAnotherRelease"},
                      BrokenCase{Broken::ArchiveOfAnotherProduct, "ArchiveOfAnotherProduct"}),
    [](const auto& test) { return std::string(test.param.name); });

// An information file that cannot be had, or is refused, when the session information is
// loaded: the message, the report, and the end.
enum class InformationFault { Missing, OfAnotherProduct, Replayed };

struct InformationCase {
    InformationFault fault;
    const char* name;
};

void PrintTo(const InformationCase& information, std::ostream* out) {
    *out << information.name;
}

class InformationFileFault : public SessionTest,
                             public ::testing::WithParamInterface<InformationCase> {
  protected:
    // Spoils the published information file; returns the log line it must give.
    std::string Spoil(InformationFault fault) {
        const fs::path info = server_->infoFile();
        const std::string refused = "Signature check refused " + server_->infoUrl() + ": ";
        switch (fault) {
            case InformationFault::Missing:
                fs::remove(info);
                return "Download Failed!";
            case InformationFault::OfAnotherProduct:
                // Another product's release, signed with the same key.
                fixtures::SignRelease(info, {.product = "TwOtherProduct", .release = "r1"});
                return refused + "signed for another product, not " + kProductName;
            case InformationFault::Replayed: {
                // A file signed an hour before the newest one this product took.
                const int64_t taken = UnixNow();
                ReleaseRecord(Product().ProductRegistryKey).AcceptRelease(taken, "r2");
                fixtures::SignRelease(
                    info, {.product = kProductName, .release = "r1", .time = taken - 3600});
                return refused + "signed at " + std::to_string(taken - 3600) +
                       ", before the newest release taken (" + std::to_string(taken) +
                       "): an old file replayed";
            }
        }
        return {};
    }
};

TEST_P(InformationFileFault, EndsTheSession) {
    auto options = Files({"a.pak"});
    options.seeders = false;
    Serve(options);
    const std::string logLine = Spoil(GetParam().fault);
    auto sessionOptions = Options();
    sessionOptions.versionCheck = [](UpdateHost& host) {
        host.OnSessionReady();  // as after a check that found no update
        return std::nullopt;
    };
    MakeSession(Product(), sessionOptions);
    session_->SetUp({});
    ASSERT_TRUE(WaitForOutcome(30s));
    EXPECT_EQ(view_.outcome, SessionOutcome::NoInformation);
    EXPECT_TRUE(Logged(logLine)) << logLine;
    EXPECT_TRUE(view_.Has("message warning:  从服务器获取下载信息失败，程序退出！"));
    EXPECT_FALSE(view_.startEnabled);
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 6}));
    EXPECT_EQ(server_->requests(server_->releasePath("")), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Files, InformationFileFault,
                         ::testing::Values(InformationCase{InformationFault::Missing, "Missing"},
                                           InformationCase{InformationFault::OfAnotherProduct,
                                                           "OfAnotherProduct"},
                                           InformationCase{InformationFault::Replayed, "Replayed"}),
                         [](const auto& test) { return std::string(test.param.name); });

// A version check that cannot have the information file says so in the status line, reports it
// and tells the view, which the headless program ends on; the window's session stays open.
TEST_F(SessionTest, FailedUpdateCheckIsShownReportedAndTold) {
    auto options = Files({"a.pak"});
    options.seeders = false;
    Serve(options);
    fs::remove(server_->infoFile());
    MakeSession();
    session_->SetUp({});
    ASSERT_TRUE(RunUntil([&] { return view_.Has("update check failed"); }, 30s));
    EXPECT_TRUE(InOrder(view_.texts(), {"status 正在进行版本更新检查....", "status 更新检查失败!",
                                        "update check failed"}));
    EXPECT_FALSE(view_.outcome);
    ASSERT_TRUE(RunUntil([&] { return server_->reportedResults().size() >= 2; }, 10s));
    EXPECT_EQ(server_->reportedResults(), (std::vector<int>{7, 6}));
}

// A product without a public key takes its archives unsigned.
TEST_F(SessionTest, ProductWithoutAKeyTakesUnsignedArchives) {
    auto options = Files({"a.pak"});
    options.seeders = false;
    options.signatures = false;
    Serve(options);
    ProductConfig product = Product();
    product.updatePublicKey.clear();
    MakeSession(product, Options());
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    ExpectDownloaded("a.pak", SaveFolder());
    EXPECT_EQ(server_->requests(server_->releasePath("a.pak.zip.minisig")), Strings{});
}

// A torrent left from an earlier run is deleted together with the archive before the fetch.
TEST_F(SessionTest, StaleTorrentIsDeletedWithTheArchiveBeforeTheFetch) {
    auto options = Files({"a.pak"});
    options.seeders = false;
    Serve(options);
    fs::remove(server_->archive("a.pak"));  // the fetch will fail
    fixtures::WriteFile(ProductTemp() / "a.pak.torrent", "stale");
    fixtures::WriteFile(ProductTemp() / "a.pak.zip", "stale");
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome(30s));
    EXPECT_TRUE(Logged("Download file fail."));
    EXPECT_FALSE(fs::exists(ProductTemp() / "a.pak.torrent"));
    EXPECT_FALSE(fs::exists(ProductTemp() / "a.pak.zip"));
}

// After a file failed, a new start runs every file again from the first.
TEST_F(SessionTest, NewStartAfterAFailedFileRunsAllFilesAgain) {
    Serve(Files({"a.pak", "b.pak"}));
    const fs::path archive = server_->archive("b.pak");
    fs::rename(archive, scratch_ / "b.pak.zip");
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::FileFailed);
    const session::FileTable& files = session_->files();
    EXPECT_EQ(files.result_codes[0], session::FILE_RESULT_FINISHED);
    EXPECT_EQ(files.result_codes[1], session::FILE_RESULT_FAILED);
    EXPECT_EQ(files.finished_count, 1);
    ASSERT_TRUE(view_.startEnabled);

    fs::rename(scratch_ / "b.pak.zip", archive);
    view_.outcome.reset();
    session_->StartDownload();
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    ExpectDownloaded("a.pak", SaveFolder());
    ExpectDownloaded("b.pak", SaveFolder());
    EXPECT_EQ(view_.ShownWords(), (Strings{"下载成功", "下载成功"}));
    const std::string first = server_->releasePath("a.pak.zip");
    EXPECT_EQ(server_->requests(first + " "), (Strings{first + " 200", first + " 200"}));
    ExitUntilClosed();
}

}  // namespace

namespace {

// A package file whose name (and so every address of it in the information file) holds shell
// characters: it is fetched, unpacked and saved under that very name, and nothing is run. (An
// address holds no blank, braces, backquotes or double quotes, which are no characters of a URL
// and which tw-publish refuses: $IFS stands in for the blank.)
TEST_F(SessionTest, ShellCharactersInAddressesAreOnlyPartOfTheName) {
    const std::string name = "data$(touch$IFS'pwned')&touch$IFS'pwned'&pwned.pak";
    Serve(Files({name}));
    MakeSession();
    ASSERT_NO_FATAL_FAILURE(SetUpUntilReady());
    StartInto(SaveFolder());
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(view_.outcome, SessionOutcome::Finished);
    ExpectDownloaded(name, SaveFolder());
    EXPECT_TRUE(fs::exists(ProductTemp() / (name + ".zip")));
    ExitUntilClosed();
    for (const fs::path& folder : {fs::current_path(), ProductTemp(), SaveFolder()}) {
        EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
    }
}

}  // namespace
