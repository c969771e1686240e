/*
 * Pairs controls with neighbouring text labels so that assistive tools can name them. The dialog's
 * child widgets are put in a list, and each is checked against the entries directly before and
 * after it: fields take the label before as their buddy, untitled check boxes and radio buttons
 * copy the text of the label after. Controls further apart are not paired.
 */
#include "skin/ControlLabels.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <vector>

#include "skin/CxSkinButton.h"

namespace skin {
namespace {

std::vector<QWidget*> ControlsInOrder(QWidget* dialog) {
    std::vector<QWidget*> controls;
    for (QObject* child : dialog->children()) {
        // Child windows, such as a dialog owned by this one, are not controls and would come
        // between neighbours.
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
            controls.push_back(static_cast<QWidget*>(child));
        }
    }
    return controls;
}

// A label that shows text (not a picture).
QLabel* TextLabel(QWidget* control) {
    auto* label = qobject_cast<QLabel*>(control);
    return label != nullptr && !label->text().isEmpty() ? label : nullptr;
}

// The kinds of control that are named by the label in front of them.
bool NamedByItsLabel(const QWidget* control) {
    return qobject_cast<const QLineEdit*>(control) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(control) != nullptr ||
           qobject_cast<const QAbstractItemView*>(control) != nullptr ||
           qobject_cast<const QProgressBar*>(control) != nullptr;
}

bool UntitledCheck(const QWidget* control) {
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    if (button == nullptr || !button->text().isEmpty()) {
        return false;
    }
    // A skinned button is neither a QCheckBox nor a QRadioButton, so its own kind decides; a push
    // button does not count.
    if (const auto* skinned = dynamic_cast<const CxSkinButton*>(button)) {
        return skinned->kind() != CxSkinButton::kPushButton;
    }
    return qobject_cast<const QCheckBox*>(button) != nullptr ||
           qobject_cast<const QRadioButton*>(button) != nullptr;
}

}  // namespace

void NameControlsByLabels(QWidget* dialog) {
    const std::vector<QWidget*> controls = ControlsInOrder(dialog);
    for (size_t k = 0; k < controls.size(); ++k) {
        QWidget* control = controls[k];
        QLabel* before = k > 0 ? TextLabel(controls[k - 1]) : nullptr;
        QLabel* after = k + 1 < controls.size() ? TextLabel(controls[k + 1]) : nullptr;
        // A label that already has a buddy is left alone, so running this again changes no pairing
        // made before.
        if (before != nullptr && before->buddy() == nullptr && NamedByItsLabel(control)) {
            before->setBuddy(control);
        } else if (after != nullptr && UntitledCheck(control) &&
                   control->accessibleName().isEmpty()) {
            control->setAccessibleName(after->text());
        }
    }
}

}  // namespace skin
