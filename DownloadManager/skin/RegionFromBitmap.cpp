#include "skin/RegionFromBitmap.h"

#include <QWidget>

namespace skin {

QRegion RegionFromBitmap(const QImage& mask, QRgb keyColour, const QRect& baseRectangle,
                         const QRect& scanArea) {
    const QRect base(0, 0, baseRectangle.width(), baseRectangle.height());
    const QRect scanned = QRect(0, 0, scanArea.width(), scanArea.height()) & mask.rect() & base;
    const QImage pixels = mask.convertToFormat(QImage::Format_RGB32);
    const QRgb key = keyColour & RGB_MASK;
    const auto isKey = [&](int x, int y) {
        return scanned.contains(x, y) && (pixels.pixel(x, y) & RGB_MASK) == key;
    };

    // The runs of kept pixels, row by row from the top, each one row high: adding them in this
    // order only ever appends to the region.
    QRegion region;
    for (int y = 0; y < base.height(); ++y) {
        int x = 0;
        while (x < base.width()) {
            while (x < base.width() && isKey(x, y)) {
                ++x;
            }
            const int start = x;
            while (x < base.width() && !isKey(x, y)) {
                ++x;
            }
            if (x > start) {
                region += QRect(start, y, x - start, 1);
            }
        }
    }
    return region;
}

void ApplyWindowRegion(QWidget* widget, const QRegion& region) {
    if (region.isEmpty()) {
        widget->clearMask();
    } else {
        widget->setMask(region);
    }
}

}  // namespace skin
