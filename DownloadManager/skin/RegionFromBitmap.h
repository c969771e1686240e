#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

class QWidget;

namespace skin {

// The shape a colour-keyed mask gives a window: `baseRectangle` (taken from 0, 0) with every
// pixel of the scan area (also from 0, 0) whose colour is exactly `keyColour` cut out. The mask's
// pixel (x, y) decides the window's pixel (x, y); pixels outside the mask image never count as
// key-coloured, so what the mask does not cover stays in the region. Apply it with
// ApplyWindowRegion.
QRegion RegionFromBitmap(const QImage& mask, QRgb keyColour, const QRect& baseRectangle,
                         const QRect& scanArea);

// Shapes the widget (a window or a control) with the region; from then on it keeps it. An empty
// region, which would leave nothing to see or click, leaves the widget unshaped instead.
void ApplyWindowRegion(QWidget* widget, const QRegion& region);

}  // namespace skin
