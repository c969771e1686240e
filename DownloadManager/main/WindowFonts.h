#pragma once

#include <QFont>
#include <QString>

namespace app {

// A font as the window framework makes one from a face, a height and a weight: the height is
// the character cell's (ascent plus descent), not the em that Qt's pixel size sets, so the
// largest pixel size whose cell fits the height is taken.
QFont FontOfCellHeight(const QString& face, int height, QFont::Weight weight);

}  // namespace app
