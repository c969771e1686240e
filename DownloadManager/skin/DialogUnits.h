#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace skin {

// Horizontal and vertical base units of a dialog font, in pixels: one dialog unit is a quarter
// of the first horizontally and an eighth of the second vertically.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// The font a template names, at the size its points have on a 96-dpi screen.
QFont TemplateFont(const QString& face, int pointSize);

// As the dialog framework measures them: the average width of the Latin letters and the
// font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base);
QSize DialogUnitsToPixels(const QSize& units, DialogBaseUnits base);

}  // namespace skin
