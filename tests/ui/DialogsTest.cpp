// The information, save-folder and result dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "OtherUser.h"
#include "ScratchFolder.h"
#include "UiTestSupport.h"
#include "dialogs/CDlgDownloadShow.h"
#include "dialogs/CDlgSavePathCheck.h"
#include "dialogs/CtwInformation.h"
#include "dialogs/InstallerLauncher.h"
#include "platform/TextCodec.h"
#include "skin/ReportList.h"

namespace {

class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { uitest::EnsureApplication(); }
};

// ---- download information ---------------------------------------------------------------------

class TableSource : public session::InfoTableSource {
  public:
    // Hands out a copy and counts the calls. A test can therefore change `table` after the dialog
    // has read it and see whether the dialog still shows what it took.
    void SnapshotInfoTable(session::UrlInfoTable& out) override {
        ++snapshots;
        out = table;
    }
    session::UrlInfoTable table;
    int snapshots = 0;
};

// All six arguments are strings, so a swapped pair compiles unnoticed. Size comes before
// downloaded here, while the list shows downloaded in column 3 and size in column 4.
session::UrlInfoRow Row(QString address, QString state, QString size, QString downloaded,
                        QString elapsed, QString speed) {
    session::UrlInfoRow row;
    row.address = std::move(address);
    row.state = std::move(state);
    row.size = std::move(size);
    row.downloaded = std::move(downloaded);
    row.elapsed = std::move(elapsed);
    row.speed = std::move(speed);
    return row;
}

// Reads as many cells as the list has columns, so comparing the result with a full row also
// catches a missing or extra column.
std::vector<QString> ListRow(skin::ReportList* list, int row) {
    std::vector<QString> cells;
    for (int column = 0; column < list->columnCount(); ++column) {
        cells.push_back(list->GetItemText(row, column));
    }
    return cells;
}

TEST_F(DialogsTest, InformationListsTheSnapshotsRowsInItsColumns) {
    TableSource source;
    // Four rows are filled but only three counted; the fourth must not appear in the list.
    source.table.count = 3;
    source.table.rows[0] =
        Row("http://h/a.zip", "Finished", "600.00 MB", "600.00 MB", "00:05:00", "2.00 MB");
    source.table.rows[1] =
        Row("http://h/b.zip", "Downloading", "1.00 GB", "12.50 MB", "00:00:42", "304.00 KB");
    source.table.rows[2] = Row("http://h/c.zip", "NULL", "0", "0", "00:00:00", "0KB");
    source.table.rows[3] = Row("beyond count", "x", "x", "x", "x", "x");

    CtwInformation dialog(source, nullptr);
    dialog.show();
    auto* list = dialog.Item<skin::ReportList>(CtwInformation::IDC_INFO_LIST);
    // Building and showing the dialog together take exactly one snapshot.
    EXPECT_EQ(source.snapshots, 1);
    ASSERT_EQ(list->columnCount(), 7);
    const std::vector<std::pair<QString, int>> columns = {
        {"序号", 30},     {"链接", 180},    {"状态", 50},     {"已下载", 90},
        {"文件大小", 90}, {"花费时间", 90}, {"平均速度", 120}};
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), columns[size_t(column)].first);
        EXPECT_EQ(list->columnWidth(column), columns[size_t(column)].second);
    }
    // The first cell is the row's index plus one, and "/S" is added to the speed. The second row
    // is the one that proves the column order, as its downloaded and total sizes differ: 12.50 MB
    // comes before 1.00 GB.
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(ListRow(list, 0),
              (std::vector<QString>{"1", "http://h/a.zip", "Finished", "600.00 MB", "600.00 MB",
                                    "00:05:00", "2.00 MB/S"}));
    EXPECT_EQ(ListRow(list, 1),
              (std::vector<QString>{"2", "http://h/b.zip", "Downloading", "12.50 MB", "1.00 GB",
                                    "00:00:42", "304.00 KB/S"}));
    EXPECT_EQ(ListRow(list, 2),
              (std::vector<QString>{"3", "http://h/c.zip", "NULL", "0", "0", "00:00:00", "0KB/S"}));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("下载信息"));
    EXPECT_EQ(dialog.GetDlgItemText(CtwInformation::IDC_INFO_TITLE),
              QStringLiteral("URL连接下载信息(若采用分段下载，则代表分段信息)"));

    // The rows stay as they were taken while the dialog is open.
    source.table.rows[1].downloaded = "99.00 MB";
    // Gives pending events a chance to refresh the list before the cell is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->GetItemText(1, 3), QStringLiteral("12.50 MB"));
}

TEST_F(DialogsTest, InformationKeepsFieldsToTheirWidthsAndAnEmptyTableToNoRows) {
    TableSource source;
    source.table.count = 1;
    // The address is 260 + 3 = 263 characters long and the list keeps the first 260, so the "bcd"
    // is dropped.
    const QString address(260, u'a');
    source.table.rows[0] = Row(address + "bcd", "NULL", "0", "0", "00:00:00", "123456789012345678");
    CtwInformation dialog(source, nullptr);
    dialog.show();
    auto* list = dialog.Item<skin::ReportList>(CtwInformation::IDC_INFO_LIST);
    EXPECT_EQ(list->GetItemText(0, 1), address);
    // 18 digits and "/S" would make 20 characters. The field holds 19, so the S is cut off and the
    // slash stays.
    EXPECT_EQ(list->GetItemText(0, 6), QStringLiteral("123456789012345678/"));

    TableSource empty;
    empty.table.count = 0;
    CtwInformation emptyDialog(empty, nullptr);
    emptyDialog.show();
    EXPECT_EQ(emptyDialog.Item<skin::ReportList>(CtwInformation::IDC_INFO_LIST)->GetItemCount(), 0);
    TableSource broken;
    // A count of 99 must be held to 8 rows, the number expected below, and not be followed as it
    // stands.
    broken.table.count = 99;
    CtwInformation brokenDialog(broken, nullptr);
    brokenDialog.show();
    EXPECT_EQ(brokenDialog.Item<skin::ReportList>(CtwInformation::IDC_INFO_LIST)->GetItemCount(),
              8);
}

// ---- save folder --------------------------------------------------------------------------------

TEST_F(DialogsTest, SaveFolderConfirmationShowsTheFolderAndAnswersOkOrCancel) {
    // The part up to the last slash is 16 characters, each Chinese one counting as one, so 243 x's
    // bring the path to 259. The assertion below keeps that sum right if the prefix is edited.
    const QString folder = QStringLiteral("/home/player/游戏/") + QString(259 - 16, u'x');
    ASSERT_EQ(folder.size(), 259);
    struct Case {
        const char* name;
        std::function<void(CDlgSavePathCheck&)> end;
        int expected;
    };
    const Case cases[] = {
        {"确定", [](CDlgSavePathCheck& d) { d.Item<QPushButton>(skin::IDOK)->click(); },
         skin::IDOK},
        {"取消", [](CDlgSavePathCheck& d) { d.Item<QPushButton>(skin::IDCANCEL)->click(); },
         skin::IDCANCEL},
        {"close box", [](CDlgSavePathCheck& d) { d.close(); }, skin::IDCANCEL},
    };
    for (const Case& c : cases) {
        CDlgSavePathCheck dialog(folder, nullptr);
        // The texts are checked while the modal loop runs. These must stay EXPECTs: a failed
        // ASSERT would leave the lambda before `c.end`, and DoModal would go on waiting.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("文件保存目录确定"));
            EXPECT_EQ(dialog.GetDlgItemText(CDlgSavePathCheck::IDC_FOLDER_LABEL),
                      QStringLiteral("您所选择的文件保存路径"));
            EXPECT_EQ(dialog.GetDlgItemText(CDlgSavePathCheck::IDC_QUESTION),
                      QStringLiteral("确认将文件保存在该目录?"));
            EXPECT_EQ(dialog.GetDlgItemText(skin::IDOK), QStringLiteral("确定"));
            EXPECT_EQ(dialog.GetDlgItemText(skin::IDCANCEL), QStringLiteral("取消"));
            // The long path has to be shown whole, without being shortened to fit.
            EXPECT_EQ(dialog.GetDlgItemText(CDlgSavePathCheck::IDC_FOLDER), folder);
            c.end(dialog);
        });
        EXPECT_EQ(dialog.DoModal(), c.expected) << c.name;
    }
}

// ---- download result --------------------------------------------------------------------------

class ResultDialogTest : public DialogsTest {
  protected:
    // Puts a recording launcher in place of the current one, so pressing the install button starts
    // no program. The replaced launcher is kept in `previous_` for TearDown.
    void SetUp() override {
        DialogsTest::SetUp();
        previous_ =
            dialogs::SetInstallerLauncher([this](const QString& file, const QString& folder) {
                launched_.emplace_back(file, folder);
                return true;
            });
    }
    // The recording launcher holds `this`, so it must be gone before the fixture is destroyed.
    // This also undoes a launcher that a test set itself, because `previous_` dates from before
    // the test body.
    void TearDown() override { dialogs::SetInstallerLauncher(std::move(previous_)); }

    // Fills the table from the front and leaves later slots as they are; the counts say what is
    // valid. `finished` is given separately, so a table can hold more files than have been dealt
    // with.
    void SetFiles(std::initializer_list<std::pair<QString, int32_t>> rows, int32_t finished) {
        files_.list.file_count = static_cast<uint32_t>(rows.size());
        size_t k = 0;
        for (const auto& [path, code] : rows) {
            files_.target_paths[k] = TextToPath(path);
            files_.result_codes[k] = code;
            ++k;
        }
        files_.finished_count = finished;
    }

    // Runs the dialog, presses 安装 when it is enabled; answers the dialog's result.
    int Install(CDlgDownloadShow& dialog) {
        // Queued before DoModal, which does not return until the dialog ends.
        QTimer::singleShot(0, &dialog, [&] {
            auto* install = dialog.Item<QPushButton>(CDlgDownloadShow::IDC_INSTALL);
            // Clicking a disabled button does nothing and would leave the modal loop running.
            // Closing the dialog instead ends the run, and the caller's check for IDOK then fails
            // instead of hanging.
            if (install->isEnabled()) {
                install->click();
            } else {
                dialog.close();
            }
        });
        return dialog.DoModal();
    }

    // The result of files_ as the session hands it over; an installer start is counted.
    session::PackageResult Result() {
        // The callback counts into the fixture, so tests can tell from `reports_` whether the
        // dialog reported an installer start.
        return session::ResultOf(files_, QStringLiteral("Aurora Vale"), [this] { ++reports_; });
    }

    session::FileTable files_;
    int reports_ = 0;
    // Pairs of the file to start and the folder to start it in, in the order of the calls.
    std::vector<std::pair<QString, QString>> launched_;
    dialogs::InstallerLauncher previous_;
};

TEST_F(ResultDialogTest, ReportListsEveryFileWithItsResultAndPath) {
    // One file for each known result and one with the code 3, whose line names the package without
    // any state. Two files are given as dealt with, yet all four are listed: the report goes by
    // the file count.
    SetFiles({{"/games/aurora/setup.exe", session::FILE_RESULT_FINISHED},
              {"/games/aurora/data.bin", session::FILE_RESULT_FAILED},
              {"/games/aurora/extra.bin", session::FILE_RESULT_NOT_STARTED},
              {"/games/aurora/odd.bin", 3}},
             2);
    CDlgDownloadShow dialog(Result(), true, true, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.ReportText(),
              QStringLiteral("Aurora Vale安装包下载成功\r\n保存路径:/games/aurora/setup.exe\r\n"
                             "Aurora Vale安装包下载失败\r\n保存路径:/games/aurora/data.bin\r\n"
                             "Aurora Vale安装包未开始\r\n保存路径:/games/aurora/extra.bin\r\n"
                             "Aurora Vale安装包\r\n保存路径:/games/aurora/odd.bin\r\n"));
    // The text box gives line breaks back as LF, so the CR LF of the report is converted before
    // comparing. The conversion works on a QString of its own because replace() changes the string
    // it is called on.
    EXPECT_EQ(dialog.Item<QPlainTextEdit>(CDlgDownloadShow::IDC_RESULT_TEXT)->toPlainText(),
              QString(dialog.ReportText()).replace("\r\n", "\n"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("下载结果显示"));
    EXPECT_EQ(dialog.GetDlgItemText(CDlgDownloadShow::IDC_INSTALL), QStringLiteral("安装"));
}

TEST_F(ResultDialogTest, StatusLineAndInstallButtonFollowTheTwoFlags) {
    // The table is the same in each case, so any difference comes from the two flags passed to the
    // dialog.
    SetFiles({{"/g/setup.exe", 0}}, 1);
    struct Case {
        bool allDownloaded, sameFolder;
        const char* status;
        bool installEnabled;
    };
    // An incomplete download outranks the folder question: with the first flag false the message
    // is the same whatever the second says. Installing needs both flags.
    const Case cases[] = {
        {true, true, "文件已下载完毕,请进行游戏安装...", true},
        {true, false, "文件已下载完毕，需移动到同一目录后进行安装！", false},
        {false, true, "文件未下载完全，无法进行安装！请退出后重新进行续传下载...", false},
        {false, false, "文件未下载完全，无法进行安装！请退出后重新进行续传下载...", false},
    };
    for (const Case& c : cases) {
        CDlgDownloadShow dialog(Result(), c.allDownloaded, c.sameFolder, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.GetDlgItemText(CDlgDownloadShow::IDC_RESULT_STATUS),
                  QString::fromUtf8(c.status));
        EXPECT_EQ(dialog.GetDlgItem(CDlgDownloadShow::IDC_INSTALL)->isEnabled(), c.installEnabled);
    }
}

TEST_F(ResultDialogTest, InstallStartsTheFirstExeOfTheFilesDealtWithAndReportsIt) {
    struct Case {
        const char* name;
        std::vector<QString> paths;
        int32_t finished;
        const char* started;  // nullptr: none
    };
    // The search stops at the first path that ends in a lower-case ".exe", and looks no further
    // than the finished count. In the fourth case setup.exe is the second file but only one is
    // dealt with, so nothing starts.
    const Case cases[] = {
        {"first of two", {"/g/one/a.exe", "/g/two/b.exe"}, 2, "/g/one/a.exe"},
        {"after a data file", {"/g/data.bin", "/g/x/setup.exe"}, 2, "/g/x/setup.exe"},
        {"capitals do not count", {"/g/SETUP.EXE", "/g/Setup.Exe"}, 2, nullptr},
        {"beyond the files dealt with", {"/g/data.bin", "/g/setup.exe"}, 1, nullptr},
        {"a dot in a folder is no extension", {"/g/v1.exe/setup"}, 1, nullptr},
        {"longer extensions are none", {"/g/setup.exec"}, 1, nullptr},
    };
    for (const Case& c : cases) {
        // One fixture serves all the cases, so the records of the case before must be cleared.
        launched_.clear();
        reports_ = 0;
        files_.list.file_count = static_cast<uint32_t>(c.paths.size());
        for (size_t k = 0; k < c.paths.size(); ++k) {
            // Slots are overwritten from the front and older paths stay behind them. In the fifth
            // case slot 1 still holds /g/setup.exe from the fourth; the counts of 1 are what keep
            // it out of the search.
            files_.target_paths[k] = TextToPath(c.paths[k]);
            files_.result_codes[k] = 0;
        }
        files_.finished_count = c.finished;
        CDlgDownloadShow dialog(Result(), true, true, nullptr);
        // The dialog ends with IDOK even where no installer was found.
        EXPECT_EQ(Install(dialog), skin::IDOK) << c.name;
        if (c.started == nullptr) {
            EXPECT_TRUE(launched_.empty()) << c.name;
            EXPECT_EQ(reports_, 0) << c.name;
            continue;
        }
        const QString started = QString::fromUtf8(c.started);
        ASSERT_EQ(launched_.size(), 1u) << c.name;
        EXPECT_EQ(launched_[0].first, started) << c.name;
        // The working folder is the path up to and including its last slash: /g/one/a.exe is
        // started in /g/one/.
        EXPECT_EQ(launched_[0].second, started.left(started.lastIndexOf('/') + 1)) << c.name;
        EXPECT_EQ(reports_, 1) << c.name;
    }
}

TEST_F(ResultDialogTest, AFailedStartIsReportedAllTheSame) {
    // Replaces the recording launcher with one that fails; TearDown still puts the earlier one
    // back.
    dialogs::SetInstallerLauncher([](const QString&, const QString&) { return false; });
    SetFiles({{"/g/setup.exe", 0}}, 1);
    CDlgDownloadShow dialog(Result(), true, true, nullptr);
    EXPECT_EQ(Install(dialog), skin::IDOK);
    // The report is expected once although the launcher answered false, so it marks the attempt
    // and not its success.
    EXPECT_EQ(reports_, 1);
}

}  // namespace

namespace {

// The real launcher: an executable is run directly in its folder, whatever its name holds.
TEST(InstallerLauncherTest, RunsAnExecutableDirectlyInItsWorkingFolder) {
    fixtures::ScratchFolder scratch;
    const std::filesystem::path folder = scratch / "dir with space";
    std::filesystem::create_directory(folder);
    // The name holds blanks, both kinds of quotes and two command substitutions. Had a shell read
    // it, the name would be split or `touch pwned` would run; passed directly, it is just a file
    // name.
    const std::filesystem::path installer =
        folder / "setup '$(touch pwned)' \"q\" `touch pwned`.exe";
    // The script writes its working directory to a relative path, so one file shows both that it
    // ran and where.
    fixtures::WriteFile(installer, "#!/bin/sh\npwd > ran\n");
    // A newly written file normally lacks the execute permission, and the script could not be run
    // without it.
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    const QString working = QString::fromStdString(folder.string()) + QLatin1Char('/');
    ASSERT_TRUE(dialogs::LaunchInstaller(QString::fromStdString(installer.string()), working));
    const auto ran = folder / "ran";
    // The launcher returns without waiting for the script, so the test polls for up to 200 x 20
    // ms, four seconds. It waits for content and not for the file, because the shell creates `ran`
    // before pwd has written to it.
    for (int i = 0; i < 200 && fixtures::ReadFile(ran).empty(); ++i) {
        QThread::msleep(20);
    }
    EXPECT_EQ(fixtures::ReadFile(ran), folder.string() + "\n");
    // Checked after the script has run, when a `pwned` made by a shell on the way would already be
    // there.
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

// Only the player's own installer is started: not a link, nor a file another user may change,
// nor one another user planted in a shared folder.
TEST(InstallerLauncherTest, StartsNothingButThePlayersOwnFile) {
    fixtures::ScratchFolder scratch;
    const std::filesystem::path shared = scratch / "shared";
    // Set to 01777 below, like a shared temporary folder: everybody may add files, but users
    // cannot remove each other's. The scratch folder gets 0711 so that another user can pass
    // through it to reach this one.
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    ::chmod(scratch.path().c_str(), 0711);
    const std::filesystem::path own = scratch / "own.sh";
    // Leaves `ran` in the folder of the path it was started by. Through the link that is the
    // shared folder, but the scratch folder if the link was resolved first, which is why both are
    // checked at the end.
    fixtures::WriteFile(own, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    ::chmod(own.c_str(), 0755);
    // The target is the player's own executable script, so being a link is the one ground for
    // refusing it.
    std::filesystem::create_symlink(own, shared / "linked.exe");
    // The copy belongs to the player; the mode 0777 set below, which lets everybody write to it,
    // is what must get it refused.
    std::filesystem::copy_file(own, shared / "everyone.exe");
    ::chmod((shared / "everyone.exe").c_str(), 0777);
    std::vector<std::string> refused = {"linked.exe", "everyone.exe"};
    fixtures::OtherUser other;
    // Running as another user is not possible everywhere. Where it is not, that case is left out
    // with a printed note and the other two are still tested.
    if (other.error().empty()) {
        // Copying as the other user makes that user the owner. The mode 0755 then lets the player
        // run the file and nobody else change it, so ownership alone decides.
        ASSERT_EQ(other.Run({"cp", own.string(), (shared / "theirs.exe").string()}), 0);
        ASSERT_EQ(other.Run({"chmod", "0755", (shared / "theirs.exe").string()}), 0);
        refused.push_back("theirs.exe");
    } else {
        std::printf("without another user's file: %s\n", other.error().c_str());
    }
    const QString working = QString::fromStdString(shared.string()) + QLatin1Char('/');
    for (const std::string& name : refused) {
        EXPECT_FALSE(
            dialogs::LaunchInstaller(QString::fromStdString((shared / name).string()), working))
            << name;
    }
    // A program started by mistake would need a moment to write its file, so its absence means
    // something only after a wait.
    QThread::msleep(300);
    EXPECT_FALSE(std::filesystem::exists(shared / "ran"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));
}

}  // namespace
