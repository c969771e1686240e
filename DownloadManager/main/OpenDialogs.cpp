#include "main/OpenDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace app {
namespace {

template <typename Dialog>
void RejectOpen() {
    // Taken first: a rejected dialog may go away while the others are dealt with.
    std::vector<QPointer<Dialog>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
            open.emplace_back(dialog);
        }
    }
    for (const QPointer<Dialog>& dialog : open) {
        if (dialog) {
            dialog->reject();
        }
    }
}

}  // namespace

void RejectOpenMessageBoxes() {
    RejectOpen<QMessageBox>();
}

void RejectOpenDialogs() {
    RejectOpen<QDialog>();
}

}  // namespace app
