#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace app {

// The save-folder chooser: Qt's own dialog rather than the platform's, so that it speaks the
// program's language (Qt's translation) in a face that holds its glyphs. Folders only, opened
// at `start`; nothing when the player chose none.
std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& start);

}  // namespace app
