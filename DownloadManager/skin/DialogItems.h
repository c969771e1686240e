#pragma once

class QWidget;

namespace skin {

// A control's resource id (GetDlgCtrlID); -1 when it has none.
int GetDlgCtrlID(const QWidget* control);
void SetDlgCtrlID(QWidget* control, int id);

// Marks the control as the first of a group (WS_GROUP).
void SetGroupStart(QWidget* control, bool starts);

// The next control of the control's group among the children of `dialog`, in creation order,
// skipping hidden and disabled ones and wrapping round to the group's first; the control itself
// when its group holds no other. A group runs from a control marked as its start up to the next
// such control. Null when `control` is not a child of `dialog`.
QWidget* GetNextDlgGroupItem(QWidget* dialog, QWidget* control);

}  // namespace skin
