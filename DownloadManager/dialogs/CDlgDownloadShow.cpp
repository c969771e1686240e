/*
 * Presents the outcome of a package download and launches its installer on request. Opening the
 * dialog turns the result rows into one text, then the two flags given to the constructor choose
 * the status line and whether the install button works. The button needs both flags, since an
 * installer has to find its files beside it. Pressing it searches the rows dealt with for an
 * executable, hands that to the launcher and closes the dialog.
 */
#include "dialogs/CDlgDownloadShow.h"

#include <algorithm>

#include "dialogs/InstallerLauncher.h"
#include "platform/TextCodec.h"
#include "skin/MessageBox.h"

namespace {

constexpr qsizetype kMaxBlockCharacters = 1023;
constexpr qsizetype kMaxExtensionCharacters = 4;

skin::DialogTemplate ResultTemplate() {
    using C = CDlgDownloadShow;
    skin::DialogTemplate t;
    t.id = 218;
    t.caption = QStringLiteral("下载结果显示");
    t.size = {273, 158};
    t.controls = {
        {C::IDC_RESULT_TEXT,
         skin::ControlKind::Edit,
         {},
         {7, 7, 259, 111},
         skin::kGroup | skin::kMultiline | skin::kReadOnly | skin::kAutoHScroll},
        {C::IDC_RESULT_STATUS,
         skin::ControlKind::Static,
         QStringLiteral("文件不在同一目录内，需移动到同一目录后进行手动安装！"),
         {10, 124, 219, 8},
         0},
        {C::IDC_INSTALL,
         skin::ControlKind::PushButton,
         QStringLiteral("安装"),
         {212, 136, 50, 15},
         skin::kGroup},
    };
    return t;
}

// The file name's extension from its last ".", the dot included; longer than four characters
// counts as none.
QString ExtensionOf(const QString& path) {
    // Without a slash lastIndexOf gives -1, so the name starts at 0. A dot before the name belongs
    // to a folder: in "/a.b/setup" the dot is at 2 and the name starts at 5, so there is no
    // extension.
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < nameStart) {
        return {};
    }
    const QString extension = path.mid(dot);
    // The dot counts towards the limit: ".exe" has four characters and passes, ".html" has five
    // and gives an empty string.
    return extension.size() > kMaxExtensionCharacters ? QString() : extension;
}

// The drive and folder part of a path, its final separator included.
QString FolderOf(const QString& path) {
    // A path without a slash gives an empty folder, because -1 + 1 takes zero characters.
    return path.left(path.lastIndexOf(u'/') + 1);
}

}  // namespace

CDlgDownloadShow::CDlgDownloadShow(session::PackageResult result, bool allDownloaded,
                                   bool sameFolder, QWidget* parent)
    : skin::Dialog(ResultTemplate(), parent),
      result_(std::move(result)),
      allDownloaded_(allDownloaded),
      sameFolder_(sameFolder) {}

QString CDlgDownloadShow::BuildReport() const {
    QString report;
    for (const session::ResultRow& row : result_.rows) {
        const QString block = result_.productTitle + QStringLiteral("安装包") + row.word +
                              QStringLiteral("\r\n保存路径:") + PathToText(row.targetPath) +
                              QStringLiteral("\r\n");
        // The limit applies to each row's block by itself, so one very long path cannot crowd out
        // the rows after it.
        report += block.left(kMaxBlockCharacters);
    }
    return report;
}

bool CDlgDownloadShow::OnInitDialog() {
    skin::Dialog::OnInitDialog();
    setWindowTitle(QStringLiteral("下载结果显示"));
    SetDlgItemText(IDC_INSTALL, QStringLiteral("安装"));
    reportText_ = BuildReport();
    SetDlgItemText(IDC_RESULT_TEXT, reportText_);
    // The order of the tests matters: the second branch can take it that the folders differ, and
    // the last one covers an incomplete download whatever the folders are.
    if (allDownloaded_ && sameFolder_) {
        SetDlgItemText(IDC_RESULT_STATUS, QStringLiteral("文件已下载完毕,请进行游戏安装..."));
        EnableDlgItem(IDC_INSTALL, true);
    } else if (allDownloaded_) {
        SetDlgItemText(IDC_RESULT_STATUS,
                       QStringLiteral("文件已下载完毕，需移动到同一目录后进行安装！"));
        EnableDlgItem(IDC_INSTALL, false);
    } else {
        SetDlgItemText(IDC_RESULT_STATUS,
                       QStringLiteral("文件未下载完全，无法进行安装！请退出后重新进行续传下载..."));
        EnableDlgItem(IDC_INSTALL, false);
    }
    return true;
}

void CDlgDownloadShow::OnCommand(int id, bool fromControl) {
    if (id == IDC_INSTALL) {
        Install();
        return;
    }
    skin::Dialog::OnCommand(id, fromControl);
}

void CDlgDownloadShow::Install() {
    // dealtWith is capped at the number of rows so the index stays in range: 5 dealt with and 3
    // rows visits 3.
    const size_t dealtWith = std::min(result_.dealtWith, result_.rows.size());
    for (size_t k = 0; k < dealtWith; ++k) {
        const QString path = PathToText(result_.rows[k].targetPath);
        if (ExtensionOf(path) == QStringLiteral(".exe")) {
            // Whether it started is not reported, and the report goes out all the same.
            dialogs::StartInstaller(path, FolderOf(path));
            if (result_.installerStarted) {
                result_.installerStarted();
            }
            break;
        }
    }
    // Reached with or without an executable among the rows, so the button closes the dialog in
    // either case.
    EndDialog(skin::IDOK);
}
