/*
 * Fills a seven-column table with the state of the package's connections at the moment the dialog
 * opens. The source copies its figures into the dialog's own table once, and the rows are built
 * from that copy, so later progress does not reach the list. Text fields are cut to fixed widths
 * on the way, and a separate hook gives some controls a transparent background.
 */
#include "dialogs/CtwInformation.h"

#include <algorithm>

#include "skin/ReportList.h"

namespace {

const QString kTitleText = QStringLiteral("URL连接下载信息(若采用分段下载，则代表分段信息)");

skin::DialogTemplate InformationTemplate() {
    skin::DialogTemplate t;
    t.id = 173;
    t.caption = QStringLiteral("下载信息");
    t.size = {352, 203};
    t.controls = {
        {CtwInformation::IDC_INFO_TITLE, skin::ControlKind::Static, kTitleText, {7, 5, 343, 10}, 0},
        {CtwInformation::IDC_INFO_LIST,
         skin::ControlKind::ListView,
         {},
         {6, 18, 339, 178},
         skin::kGroup},
    };
    return t;
}

struct Column {
    const char16_t* title;
    int width;
};

constexpr Column kColumns[] = {
    {u"序号", 30},     {u"链接", 180},    {u"状态", 50},      {u"已下载", 90},
    {u"文件大小", 90}, {u"花费时间", 90}, {u"平均速度", 120},
};

// A text field of the table holds at most its width less the terminating NUL.
QString Field(const QString& text, size_t width) {
    // A width of 10 keeps 9 characters. The width must be at least 1, since a negative length
    // makes left() return the whole text.
    return text.left(static_cast<qsizetype>(width) - 1);
}

}  // namespace

CtwInformation::CtwInformation(session::InfoTableSource& source, QWidget* mainWindow)
    : skin::Dialog(InformationTemplate(), mainWindow), source_(source) {}

bool CtwInformation::OnInitDialog() {
    skin::Dialog::OnInitDialog();
    if (parentWidget() != nullptr) {
        setWindowIcon(parentWidget()->windowIcon());
    }
    FillRows();
    setWindowTitle(QStringLiteral("下载信息"));
    SetDlgItemText(IDC_INFO_TITLE, kTitleText);
    return true;
}

void CtwInformation::FillRows() {
    auto* list = Item<skin::ReportList>(IDC_INFO_LIST);
    int index = 0;
    // The columns go in before the rows, and their order in kColumns fixes the column numbers 0 to
    // 6 used below.
    for (const Column& column : kColumns) {
        list->InsertColumn(index++, QString::fromUtf16(column.title), column.width);
    }
    source_.SnapshotInfoTable(table_);
    // The count comes from the source, so it is held between 0 and the table's capacity before it
    // is used to index the rows.
    const int count = std::clamp<int>(table_.count, 0, static_cast<int>(kFileTableEntries));
    using session::kInfoAddressWidth;
    using session::kInfoFieldWidth;
    for (int row = 0; row < count; ++row) {
        const session::UrlInfoRow& info = table_.rows[static_cast<size_t>(row)];
        // Column 0 shows the row number counted from 1, while the list and the table count from 0.
        list->InsertItem(row, QString::number(row + 1));
        list->SetItemText(row, 1, Field(info.address, kInfoAddressWidth));
        list->SetItemText(row, 2, Field(info.state, kInfoFieldWidth));
        list->SetItemText(row, 3, Field(info.downloaded, kInfoFieldWidth));
        list->SetItemText(row, 4, Field(info.size, kInfoFieldWidth));
        list->SetItemText(row, 5, Field(info.elapsed, kInfoFieldWidth));
        // The speed is cut twice, before and after the suffix. With a width of 10, a
        // nine-character speed grows to eleven and is cut back to nine, which drops the "/S";
        // shorter speeds of up to seven characters keep it whole.
        const QString speed = Field(info.speed, kInfoFieldWidth) + QStringLiteral("/S");
        list->SetItemText(row, 6, Field(speed, kInfoFieldWidth));
    }
}

bool CtwInformation::OnCtlColor(int id, QWidget* /*control*/, skin::ControlColours& colours) {
    switch (id) {
        // Of these ids, this dialog's template holds 1017, the list, and 1038, the title.
        // Returning true tells the caller that the colours were set here.
        case 1017:
        case 1032:
        case 1033:
        case 1035:
        case 1038:
            colours.transparentText = true;
            colours.background = QBrush(Qt::NoBrush);
            return true;
        default:
            return false;
    }
}
