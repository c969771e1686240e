/*
 * Turns template measures into pixels: TemplateFont builds the font, BaseUnitsOf measures it, and
 * both DialogUnitsToPixels overloads scale by that measure.
 */
#include "skin/DialogUnits.h"

#include <QFontMetrics>

#include "skin/Fonts.h"

namespace skin {
namespace {

constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Division truncates toward zero, so half the divisor is added or subtracted by sign: 42 / 4
    // gives 11, -42 / 4 gives -11.
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

QFont TemplateFont(const QString& face, int pointSize) {
    InstallFontSubstitutions();
    QFont font(face);
    // 8 points become 768 / 72, rounded to 11 pixels, whatever the real screen's dpi.
    font.setPixelSize(MulDiv(pointSize, kScreenDpi, kPointsPerInch));
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // For 52 letters, letters / 26 is twice the average width; adding 1 before halving rounds it:
    // 338 pixels give 13, then 7.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base) {
    return {MulDiv(units.x(), base.x, 4), MulDiv(units.y(), base.y, 8),
            MulDiv(units.width(), base.x, 4), MulDiv(units.height(), base.y, 8)};
}

QSize DialogUnitsToPixels(const QSize& units, DialogBaseUnits base) {
    return {MulDiv(units.width(), base.x, 4), MulDiv(units.height(), base.y, 8)};
}

}  // namespace skin
