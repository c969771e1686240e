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

QString StatusWord(int32_t resultCode) {
    switch (resultCode) {
        case session::FILE_RESULT_FINISHED:
            return QStringLiteral("下载成功");
        case session::FILE_RESULT_FAILED:
            return QStringLiteral("下载失败");
        case session::FILE_RESULT_NOT_STARTED:
            return QStringLiteral("未开始");
        default:
            return {};
    }
}

// The file name's extension from its last ".", the dot included; longer than four characters
// counts as none.
QString ExtensionOf(const QString& path) {
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < nameStart) {
        return {};
    }
    const QString extension = path.mid(dot);
    return extension.size() > kMaxExtensionCharacters ? QString() : extension;
}

// The drive and folder part of a path, its final separator included.
QString FolderOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

size_t RowsOf(uint32_t count) {
    return std::min<size_t>(count, kFileTableEntries);
}

}  // namespace

CDlgDownloadShow::CDlgDownloadShow(const session::FileTable& files, bool allDownloaded,
                                   bool sameFolder, QWidget* parent, DLBT_HANDLE downloader,
                                   DownloadShowServices services)
    : skin::Dialog(ResultTemplate(), parent),
      files_(files),
      allDownloaded_(allDownloaded),
      sameFolder_(sameFolder),
      downloader_(downloader),
      services_(services) {}

QString CDlgDownloadShow::BuildReport() const {
    QString report;
    for (size_t k = 0; k < RowsOf(files_.list.file_count); ++k) {
        const QString status = StatusWord(files_.result_codes[k].load());
        const QString title =
            ansi_to_wide(ReadProductValue(services_.productConfiguration, "ProductTitle",
                                          product_keys::kProductTitleCapacity, "ZOV")
                             .c_str());
        const QString block = title + QStringLiteral("安装包") + status +
                              QStringLiteral("\r\n保存路径:") + files_.target_paths[k] +
                              QStringLiteral("\r\n");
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
    const int32_t dealtWith = std::max(files_.finished_count.load(), 0);
    for (size_t k = 0; k < RowsOf(static_cast<uint32_t>(dealtWith)); ++k) {
        const QString& path = files_.target_paths[k];
        if (ExtensionOf(path) == QStringLiteral(".exe")) {
            // Whether it started is not reported, and the report goes out all the same.
            dialogs::StartInstaller(path, FolderOf(path));
            if (services_.report != nullptr) {
                services_.report(kInstallerStartedResult, downloader_);
            }
            break;
        }
    }
    EndDialog(skin::IDOK);
}
