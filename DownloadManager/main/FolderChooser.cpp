/*
 * Asks for a folder in a modal dialog and returns the choice, or nothing.
 */
#include "main/FolderChooser.h"

#include <QFileDialog>

#include "skin/DialogUnits.h"

namespace app {
namespace {

constexpr int kChooserFontPoints = 9;

}  // namespace

std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog chooser(parent, title, start);
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Directory mode makes the dialog return a folder rather than a file.
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setFont(skin::TemplateFont(QStringLiteral("MS Shell Dlg"), kChooserFontPoints));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString folder = chooser.selectedFiles().constFirst();
    // An empty path counts as no choice, so a returned value is never empty.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace app
