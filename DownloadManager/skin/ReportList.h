#pragma once

#include <QTableWidget>

namespace skin {

// A list in report view: titled columns of left-aligned text, one row per item, selected by
// whole rows, with grid lines. The user reads it; nothing in it is editable.
class ReportList : public QTableWidget {
  public:
    explicit ReportList(QWidget* parent = nullptr);

    // Inserts a left-aligned column of the given width in pixels; answers its index.
    int InsertColumn(int index, const QString& title, int width);
    // Inserts a row at `row` (the end when beyond it) with `text` in column 0; answers its index.
    int InsertItem(int row, const QString& text);
    void SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    int GetItemCount() const { return rowCount(); }
};

}  // namespace skin
