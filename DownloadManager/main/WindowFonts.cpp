/*
 * Measures falling pixel sizes until the cell fits.
 */
#include "main/WindowFonts.h"

#include <QFontMetrics>

namespace app {

QFont FontOfCellHeight(const QString& face, int height, QFont::Weight weight) {
    QFont font(face);
    font.setWeight(weight);
    // Ends at 2 if none fits; a height below 2 keeps the default size.
    for (int size = height; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= height) {
            break;
        }
    }
    return font;
}

}  // namespace app
