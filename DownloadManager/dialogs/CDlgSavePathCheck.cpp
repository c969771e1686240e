#include "dialogs/CDlgSavePathCheck.h"

#include "skin/MessageBox.h"

namespace {

skin::DialogTemplate SavePathTemplate() {
    using C = CDlgSavePathCheck;
    skin::DialogTemplate t;
    t.id = 219;
    t.caption = QStringLiteral("文件保存目录确定");
    t.size = {182, 92};
    t.controls = {
        {C::IDC_FOLDER_LABEL,
         skin::ControlKind::Static,
         QStringLiteral("您所选择的文件保存路径:"),
         {13, 11, 105, 11},
         0},
        {C::IDC_FOLDER,
         skin::ControlKind::Edit,
         {},
         {13, 24, 156, 28},
         skin::kGroup | skin::kMultiline | skin::kReadOnly | skin::kAutoVScroll},
        {C::IDC_QUESTION,
         skin::ControlKind::Static,
         QStringLiteral("确定将文件保存在该目录？"),
         {13, 55, 149, 9},
         0},
        {skin::IDOK,
         skin::ControlKind::PushButton,
         QStringLiteral("确定"),
         {71, 70, 44, 15},
         skin::kGroup},
        {skin::IDCANCEL,
         skin::ControlKind::PushButton,
         QStringLiteral("取消"),
         {130, 70, 44, 15},
         skin::kGroup},
    };
    return t;
}

}  // namespace

// The folder is shown whole: the settings store and the folder chooser never give more than 259
// characters, and cutting a longer one would ask about a folder that is not the one used.
CDlgSavePathCheck::CDlgSavePathCheck(const QString& folder, QWidget* parent)
    : skin::Dialog(SavePathTemplate(), parent), folder_(folder) {}

bool CDlgSavePathCheck::OnInitDialog() {
    skin::Dialog::OnInitDialog();
    setWindowTitle(QStringLiteral("文件保存目录确定"));
    SetDlgItemText(IDC_FOLDER_LABEL, QStringLiteral("您所选择的文件保存路径"));
    SetDlgItemText(IDC_QUESTION, QStringLiteral("确认将文件保存在该目录?"));
    SetDlgItemText(skin::IDOK, QStringLiteral("确定"));
    SetDlgItemText(skin::IDCANCEL, QStringLiteral("取消"));
    SetDlgItemText(IDC_FOLDER, folder_);
    return true;
}
