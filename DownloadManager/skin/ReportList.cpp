/*
 * Sets up a table widget as a read-only text list and wraps its cell handling in bounds-tolerant
 * calls. Columns have to exist before rows are filled, because text for a missing column is
 * dropped.
 */
#include "skin/ReportList.h"

#include <QHeaderView>

#include <algorithm>

namespace skin {

ReportList::ReportList(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    // Taken from the font once, here: a font set later does not change the row height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
}

int ReportList::InsertColumn(int index, const QString& title, int width) {
    // An index out of range lands at the nearer end, so callers should use the returned index, not
    // the one they passed.
    const int column = std::clamp(index, 0, columnCount());
    insertColumn(column);
    setHorizontalHeaderItem(column, new QTableWidgetItem(title));
    setColumnWidth(column, width);
    return column;
}

int ReportList::InsertItem(int row, const QString& text) {
    const int at = std::clamp(row, 0, rowCount());
    insertRow(at);
    SetItemText(at, 0, text);
    return at;
}

void ReportList::SetItemText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    // The table owns the cell and deletes the one it replaces. Leaving out ItemIsEditable keeps
    // the cell read-only by itself.
    auto* cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, cell);
}

QString ReportList::GetItemText(int row, int column) const {
    // Null for a cell never filled as well as for one outside the table; both read as empty text.
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text() : QString();
}

}  // namespace skin
