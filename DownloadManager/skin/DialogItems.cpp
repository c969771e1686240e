/*
 * Stores each control's id and group mark as dynamic properties on the widget, and uses the marks
 * with the dialog's child order to walk a group in a circle.
 */
#include "skin/DialogItems.h"

#include <QVariant>
#include <QWidget>

#include <vector>

namespace skin {
namespace {

constexpr char kIdProperty[] = "skinControlId";
constexpr char kGroupProperty[] = "skinGroupStart";

std::vector<QWidget*> ControlsOf(QWidget* dialog) {
    std::vector<QWidget*> controls;
    for (QObject* child : dialog->children()) {
        if (child->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(child);
            if (!widget->isWindow()) {
                controls.push_back(widget);
            }
        }
    }
    return controls;
}

bool StartsGroup(const QWidget* control) {
    return control->property(kGroupProperty).toBool();
}

}  // namespace

int GetDlgCtrlID(const QWidget* control) {
    const QVariant id = control->property(kIdProperty);
    // A widget that was never given an id reads as -1.
    return id.isValid() ? id.toInt() : -1;
}

void SetDlgCtrlID(QWidget* control, int id) {
    control->setProperty(kIdProperty, id);
}

void SetGroupStart(QWidget* control, bool starts) {
    control->setProperty(kGroupProperty, starts);
}

// A group runs from a marked control up to the next marked one, or to either end of the list. With
// A (marked), B, C, D (marked) and C given, first is 0 and count 3, so step 1 gives (2 + 1) % 3 =
// 0, which is A; if A is disabled, step 2 gives B.
QWidget* GetNextDlgGroupItem(QWidget* dialog, QWidget* control) {
    const std::vector<QWidget*> controls = ControlsOf(dialog);
    size_t index = 0;
    while (index < controls.size() && controls[index] != control) {
        ++index;
    }
    if (index == controls.size()) {
        return nullptr;
    }
    size_t first = index;
    while (first > 0 && !StartsGroup(controls[first])) {
        --first;
    }
    size_t end = index + 1;
    while (end < controls.size() && !StartsGroup(controls[end])) {
        ++end;
    }
    const size_t count = end - first;
    for (size_t step = 1; step < count; ++step) {
        QWidget* candidate = controls[first + (index - first + step) % count];
        // isHidden tests the control's own state, so this also works before the dialog is shown.
        if (!candidate->isHidden() && candidate->isEnabled()) {
            return candidate;
        }
    }
    return control;
}

}  // namespace skin
