// Draws a product's skin bitmaps from its artwork.ini into its art/ folder:
//     tw_make_artwork <product folder>
// (the make_artwork build target runs it for every product). The images are committed, so the
// build never needs this program; run it again after changing the theme or the drawing here.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSettings>
#include <QTextStream>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// The product's look, from artwork.ini.
struct Theme {
    QString title;
    QString tagline;
    QColor skyTop, skyBottom;              // banner sky
    QColor auroraA, auroraB;               // the curtains of light
    QColor mountains;                      // the nearest range; farther ones fade into the sky
    QColor frameTop, frameBottom;          // window background
    QColor gold;                           // titles and the start button
    QColor primaryTop, primaryBottom;      // start button
    QColor secondaryTop, secondaryBottom;  // folder and web-site buttons
    QColor fillTop, fillBottom;            // progress fill
    // Starts the random sequences: Banner uses it as it is, Background adds 7.
    uint32_t seed = 1;
};

// Reads the [Artwork] group. Only a missing key takes its fallback; a key that is present is used
// as written.
Theme ReadTheme(const QString& folder) {
    QSettings ini(folder + QStringLiteral("/artwork.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Artwork"));
    const auto colour = [&](const char* key, const char* fallback) {
        return QColor(ini.value(QLatin1String(key), QLatin1String(fallback)).toString());
    };
    Theme theme;
    // An unquoted comma makes QSettings read a list, which toString() turns into empty text, so a
    // title or tagline with a comma has to stand in quotes.
    theme.title = ini.value(QStringLiteral("Title"), QStringLiteral("Aurora Vale")).toString();
    // There is no fallback: an empty tagline makes Banner leave out the line and the rules beside
    // it.
    theme.tagline = ini.value(QStringLiteral("Tagline")).toString();
    theme.skyTop = colour("SkyTop", "#070b1f");
    theme.skyBottom = colour("SkyBottom", "#1b3c5e");
    theme.auroraA = colour("AuroraA", "#4cf2b4");
    theme.auroraB = colour("AuroraB", "#a36bff");
    theme.mountains = colour("Mountains", "#060a14");
    theme.frameTop = colour("FrameTop", "#13223d");
    theme.frameBottom = colour("FrameBottom", "#070d19");
    theme.gold = colour("Gold", "#f6c66b");
    theme.primaryTop = colour("PrimaryTop", "#ffc35a");
    theme.primaryBottom = colour("PrimaryBottom", "#d9741a");
    theme.secondaryTop = colour("SecondaryTop", "#3f7fc4");
    theme.secondaryBottom = colour("SecondaryBottom", "#214b82");
    theme.fillTop = colour("FillTop", "#6ff7c8");
    theme.fillBottom = colour("FillBottom", "#139a73");
    theme.seed = ini.value(QStringLiteral("Seed"), 1).toUInt();
    return theme;
}

// A small deterministic generator, so every run draws the same stars and mountains.
class Random {
  public:
    // The product wraps modulo 2^32. Adding 1 gives seed 0 a usable state, since the shifts and
    // XORs in Next() would turn a state of 0 into 0 for ever.
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The low 24 bits divided by 2^24 give a value from 0 up to, but not including, 1.
        return (state_ & 0xFFFFFF) / double(0x1000000);
    }
    double Between(double low, double high) { return low + (high - low) * Next(); }

  private:
    uint32_t state_;
};

// The colour is taken by value, so the theme's own colour keeps its alpha.
QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// Linear in each channel: t = 0 gives `a`, t = 1 gives `b`. The result is opaque whatever the
// alpha of the two.
QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QImage NewImage(int width, int height, const QColor& fill = Qt::black) {
    // RGB32 has no alpha channel, so every image made here is opaque. A new QImage holds undefined
    // pixels until it is filled.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QFont Face(const QString& family, int pixels, int weight = QFont::Normal, bool italic = false) {
    QFont font(family);
    // Sizes are in pixels rather than points, so the layout does not depend on the screen's
    // resolution setting.
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    // Without hinting the glyph outlines keep their shape, and the widths measured for centring
    // scale evenly with the size.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

const QString kChinese = QStringLiteral("WenQuanYi Micro Hei");
const QString kTitleFace = QStringLiteral("P052");

// Text drawn as a path: a soft dark halo, a dark outline, then the fill.
void DrawTitle(QPainter& painter, const QPointF& at, const QString& text, const QFont& font,
               const QBrush& fill, const QColor& halo) {
    QPainterPath path;
    // `at` is the left end of the text's baseline, not its top corner.
    path.addText(at, font, text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Strokes 9, 7, 5 and 3 pixels wide lie over each other, each at alpha 40. A point within 1.5
    // pixels of the outline gets all four and one 4 pixels away only the widest, which makes the
    // halo fade outwards.
    for (int width = 9; width >= 3; width -= 2) {
        painter.strokePath(
            path, QPen(WithAlpha(halo, 40), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.strokePath(path,
                       QPen(QColor(0, 0, 0, 170), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The fill comes last because half of each stroke falls inside the letters and would otherwise
    // darken them.
    painter.fillPath(path, fill);
    painter.restore();
}

// `top` and `bottom` are in the painter's coordinates, not relative to the shape being filled.
// Beyond them the end colours carry on.
QLinearGradient Vertical(double top, double bottom, const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QBrush GoldBrush(const Theme& theme, double top, double bottom) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, theme.gold.lighter(150));
    // The drop from the plain colour to the darker one within a tenth of the height gives a
    // metallic edge. For the banner title, from 40 to 84, it lies between about 60 and 64.
    gradient.setColorAt(0.45, theme.gold);
    gradient.setColorAt(0.55, theme.gold.darker(125));
    gradient.setColorAt(1, theme.gold.lighter(110));
    return gradient;
}

// ---- the banner (218) ----------------------------------------------------------------------

void DrawStars(QPainter& painter, const QRectF& sky, Random& random, int count) {
    painter.setPen(Qt::NoPen);
    // The random numbers are shared with what is drawn afterwards, so another count of stars in
    // the banner also changes the mountains.
    for (int i = 0; i < count; ++i) {
        const QPointF at(random.Between(sky.left(), sky.right()),
                         random.Between(sky.top(), sky.bottom()));
        // About nine stars in ten are small. The size is a radius, so the largest are some 4
        // pixels across.
        const double size =
            random.Next() < 0.9 ? random.Between(0.6, 1.3) : random.Between(1.5, 2.2);
        painter.setBrush(QColor(255, 255, 255, int(random.Between(70, 230))));
        painter.drawEllipse(at, size, size);
    }
}

// Curtains of light: thin vertical strokes, bright at a wavy lower edge and fading upwards.
void DrawAurora(QPainter& painter, const QSize& size, const QColor& colour, double baseline,
                double height, double phase, double strength) {
    for (int x = 0; x < size.width(); ++x) {
        // Two sine waves of different length make the edge look irregular; together they move it
        // at most 31 pixels up or down.
        const double wave = std::sin(x * 0.012 + phase) * 22 + std::sin(x * 0.031 + phase * 2) * 9;
        const double lower = baseline + wave;
        // Stays between 0.1 and 1. It scales both the brightness and part of the height, so faint
        // strokes are also shorter, down to 0.64 of `height`.
        const double ripple =
            0.55 + 0.45 * std::sin(x * 0.09 + phase * 3) * std::sin(x * 0.023 + phase);
        const double top = lower - height * (0.6 + 0.4 * ripple);
        QLinearGradient stroke(0, top, 0, lower + 6);
        stroke.setColorAt(0, WithAlpha(colour, 0));
        stroke.setColorAt(0.7, WithAlpha(colour, int(120 * strength * ripple)));
        // The brightest stop lies just above the lower edge. With a strength of 0.9 and a ripple
        // of 1 its alpha is 189, and 6 pixels under the edge the stroke has faded out.
        stroke.setColorAt(0.92, WithAlpha(colour.lighter(150), int(210 * strength * ripple)));
        stroke.setColorAt(1, WithAlpha(colour, 0));
        painter.fillRect(QRectF(x, top, 1, lower + 6 - top), stroke);
    }
}

// A range of mountains by midpoint displacement, filled down to the bottom.
QPainterPath Ridge(const QSize& size, Random& random, double base, double roughness) {
    // 65 is 2^6 + 1: the halving steps from 32 down to 1 then reach each inner point exactly once,
    // with both neighbours already set.
    std::vector<double> heights(65, base);
    heights.front() = base + random.Between(-20, 10);
    heights.back() = base + random.Between(-20, 10);
    // Step 32 sets point 32 from points 0 and 64, step 16 sets points 16 and 48, and step 1 sets
    // the odd ones. Dividing 1 by 2 gives 0, which ends the loop.
    for (size_t step = 32; step >= 1; step /= 2) {
        for (size_t i = step; i < heights.size(); i += step * 2) {
            // The displacement shrinks with the step: at a roughness of 2.2 it is up to 70.4
            // pixels for the first midpoint and 2.2 for the last ones. That gives large peaks with
            // fine detail on them.
            heights[i] = (heights[i - step] + heights[i + step]) / 2 +
                         random.Between(-1, 1) * roughness * step;
        }
    }
    QPainterPath path(QPointF(0, size.height()));
    // The 65 points are spread over the full width, about 7.9 pixels apart in the banner. The path
    // starts and ends at the bottom corners so that it can be filled.
    for (size_t i = 0; i < heights.size(); ++i) {
        path.lineTo(double(i) * size.width() / (heights.size() - 1), heights[i]);
    }
    path.lineTo(size.width(), size.height());
    path.closeSubpath();
    return path;
}

QImage Banner(const Theme& theme) {
    const QSize size(506, 197);
    QImage image = NewImage(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), Vertical(0, size.height(), theme.skyTop, theme.skyBottom));
    // One sequence serves the stars and then the three ridges, so the order of these calls is part
    // of the picture.
    Random random(theme.seed);
    DrawStars(painter, QRectF(0, 0, size.width(), size.height() * 0.75), random, 170);

    // Plus adds the curtains' light to the sky and to each other. The normal mode has to come back
    // before the mountains, which must cover what is behind them.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    DrawAurora(painter, size, theme.auroraB, 92, 80, 1.7, 0.55);
    DrawAurora(painter, size, theme.auroraA, 118, 95, 0.4, 0.9);
    DrawAurora(painter, size, theme.auroraA.lighter(115), 70, 50, 3.1, 0.4);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Three ranges, the farther ones lighter and bluer.
    const double bases[] = {128, 150, 170};
    const double roughness[] = {2.2, 1.7, 1.2};
    for (int layer = 0; layer < 3; ++layer) {
        const QColor near = theme.mountains;
        const QColor far = Mix(theme.skyBottom, theme.mountains, 0.45);
        // layer / 2.0 is 0, 0.5 and 1, so the last range drawn has the theme's mountain colour and
        // the first one the colour mixed with the sky.
        const QColor colour = Mix(far, near, layer / 2.0);
        const QPainterPath ridge = Ridge(size, random, bases[layer], roughness[layer]);
        // The gradient starts 40 pixels above the base line; higher peaks keep its lighter top
        // colour.
        painter.fillPath(ridge,
                         Vertical(bases[layer] - 40, size.height(), colour.lighter(115), colour));
    }
    // Mist in the valley.
    QLinearGradient mist(0, 140, 0, size.height());
    mist.setColorAt(0, WithAlpha(theme.auroraA, 0));
    mist.setColorAt(0.6, WithAlpha(theme.auroraA, 26));
    mist.setColorAt(1, WithAlpha(theme.auroraA, 0));
    painter.fillRect(QRectF(0, 140, size.width(), 57), mist);

    // Edges darkened so the title and the frame stand out.
    QRadialGradient vignette(size.width() / 2.0, size.height() * 0.45, size.width() * 0.62);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 150));
    painter.fillRect(image.rect(), vignette);

    const QFont titleFont = Face(kTitleFace, 50, QFont::Bold, true);
    const QFontMetricsF titleMetrics(titleFont);
    // The title is measured to centre it but not shrunk to fit, so a long one runs over the edges.
    const double titleWidth = titleMetrics.horizontalAdvance(theme.title);
    const QPointF titleAt((size.width() - titleWidth) / 2, 82);
    DrawTitle(painter, titleAt, theme.title, titleFont, GoldBrush(theme, 40, 84), theme.skyTop);
    if (!theme.tagline.isEmpty()) {
        const QFont taglineFont = Face(kChinese, 16);
        const double width = QFontMetricsF(taglineFont).horizontalAdvance(theme.tagline);
        const QPointF at((size.width() - width) / 2, 112);
        QPainterPath tagline;
        tagline.addText(at, taglineFont, theme.tagline);
        // The outline goes first and the fill on top, as in DrawTitle, to keep the small letters
        // legible against the mountains.
        painter.strokePath(tagline, QPen(QColor(0, 0, 0, 120), 3));
        painter.fillPath(tagline, QColor(235, 242, 255, 235));
        // A thin rule either side of the tagline.
        painter.setPen(QPen(WithAlpha(theme.gold, 170), 1));
        // The rules are 58 pixels long and end 12 pixels from the text. They sit at a half pixel
        // so that the 1-pixel pen fills one row instead of smearing over two.
        painter.drawLine(QPointF(at.x() - 70, 106.5), QPointF(at.x() - 12, 106.5));
        painter.drawLine(QPointF(at.x() + width + 12, 106.5), QPointF(at.x() + width + 70, 106.5));
    }
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    return image;
}

// ---- the window (150, 208) -----------------------------------------------------------------

const QRect kWindow(0, 0, 526, 410);
// Shared by the mask and the drawn rim, so that the rim follows the cut corners.
constexpr int kCornerRadius = 12;

QPainterPath WindowOutline() {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(kWindow), kCornerRadius, kCornerRadius);
    return outline;
}

// The edge line is centred on `rect`, which is why callers pass half-pixel coordinates for a sharp
// 1-pixel border.
void DrawPanel(QPainter& painter, const QRectF& rect, const QColor& top, const QColor& bottom,
               const QColor& edge) {
    QPainterPath panel;
    panel.addRoundedRect(rect, 6, 6);
    painter.fillPath(panel, Vertical(rect.top(), rect.bottom(), top, bottom));
    painter.strokePath(panel, QPen(edge, 1));
}

void DrawEmblem(QPainter& painter, const QPointF& centre, double radius, const Theme& theme) {
    // A four-pointed star in a ring: the product's mark.
    QPainterPath star;
    for (int i = 0; i < 8; ++i) {
        // Eight points 45 degrees apart. Subtracting a quarter turn puts the first at the top,
        // since y grows downwards.
        const double angle = i * std::numbers::pi / 4 - std::numbers::pi / 2;
        // Even points are the tips and odd ones the notches: with a radius of 20 they lie 20 and
        // 6.4 pixels from the centre.
        const double r = i % 2 == 0 ? radius : radius * 0.32;
        const QPointF point(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        // The first point has to start the path; lineTo would draw a line from the origin.
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    star.closeSubpath();
    QRadialGradient glow(centre, radius * 1.6);
    glow.setColorAt(0, WithAlpha(theme.auroraA, 110));
    glow.setColorAt(1, WithAlpha(theme.auroraA, 0));
    painter.setPen(Qt::NoPen);
    // The glow is drawn first, then the ring, then the star, so that the star covers the ring
    // where they cross. The glow reaches 1.6 times the radius, beyond the tips.
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius * 1.6, radius * 1.6);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(WithAlpha(theme.gold, 200), 1.5));
    painter.drawEllipse(centre, radius * 0.78, radius * 0.78);
    painter.fillPath(star, GoldBrush(theme, centre.y() - radius, centre.y() + radius));
    painter.strokePath(star, QPen(QColor(0, 0, 0, 120), 1));
}

QImage Background(const Theme& theme) {
    // The picture fills the whole rectangle, corners included; cutting the corners is left to
    // WindowMask's image.
    QImage image = NewImage(kWindow.width(), kWindow.height(), theme.frameBottom);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(kWindow, Vertical(0, kWindow.height(), theme.frameTop, theme.frameBottom));

    // The header: a faint glow of the aurora behind the mark and the name.
    QRadialGradient glow(60, 20, 260);
    glow.setColorAt(0, WithAlpha(theme.auroraA, 46));
    glow.setColorAt(1, WithAlpha(theme.auroraA, 0));
    painter.fillRect(QRect(0, 0, kWindow.width(), 86), glow);
    // A sequence of its own, so changes to the banner's drawing do not move the stars in the
    // header.
    Random random(theme.seed + 7);
    DrawStars(painter, QRectF(200, 4, 210, 20), random, 14);
    DrawEmblem(painter, QPointF(36, 42), 20, theme);
    const QFont nameFont = Face(kTitleFace, 27, QFont::Bold, true);
    DrawTitle(painter, QPointF(66, 46), theme.title, nameFont, GoldBrush(theme, 24, 48),
              theme.frameTop);
    QFont small = Face(QStringLiteral("DejaVu Sans"), 9, QFont::DemiBold);
    // Applies to this font object only, and must be set before the font is given to the painter,
    // which keeps a copy.
    small.setLetterSpacing(QFont::AbsoluteSpacing, 3.2);
    painter.setFont(small);
    painter.setPen(WithAlpha(theme.auroraA.lighter(130), 200));
    painter.drawText(QPointF(68, 62), QStringLiteral("GAME DOWNLOADER"));

    // The banner's frame.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(QRectF(8, 85, 510, 203), 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(WithAlpha(theme.gold, 150), 1));
    // The line covers pixel columns 9 and 516, leaving 506 columns between them, the width of the
    // banner image.
    painter.drawRect(QRectF(9.5, 85.5, 507, 199));

    // The lower panel: save folder, progress and the two buttons.
    DrawPanel(painter, QRectF(10.5, 289.5, 505, 79), QColor(255, 255, 255, 18),
              QColor(255, 255, 255, 6), QColor(255, 255, 255, 40));
    // The field behind the save folder (control 1016 writes black on it).
    QPainterPath field;
    field.addRoundedRect(QRectF(91.5, 302.5, 307, 22), 3, 3);
    painter.fillPath(field, Vertical(303, 325, QColor(214, 224, 238), QColor(242, 246, 251)));
    painter.strokePath(field, QPen(QColor(0, 0, 0, 150), 1));
    // The trough around the progress bar.
    painter.setPen(QPen(WithAlpha(theme.auroraA, 110), 1));
    // The painter keeps its pen and brush from one shape to the next, so each block here sets both
    // before drawing.
    painter.setBrush(QColor(0, 0, 0));
    painter.drawRoundedRect(QRectF(89.5, 331.5, 309, 26), 3, 3);

    // The status line's strip.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawRect(QRectF(10, 373, 506, 24));
    painter.setPen(QPen(QColor(255, 255, 255, 30), 1));
    painter.drawLine(QPointF(10, 373.5), QPointF(516, 373.5));

    // The window's edge: a light rim inside the outline.
    painter.setPen(QPen(WithAlpha(theme.gold, 120), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, kWindow.width() - 1, kWindow.height() - 1),
                            kCornerRadius, kCornerRadius);
    // A dark line one pixel further in. Its radius is one less as well, which keeps the two curves
    // parallel at the corners.
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.drawRoundedRect(QRectF(1.5, 1.5, kWindow.width() - 3, kWindow.height() - 3),
                            kCornerRadius - 1, kCornerRadius - 1);
    return image;
}

// Black where the window is, white (cut out) at the rounded corners.
QImage WindowMask() {
    QImage mask = NewImage(kWindow.width(), kWindow.height(), Qt::white);
    QPainter painter(&mask);
    // Smoothing would leave grey pixels along the curve, which are neither of the mask's two
    // colours.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(WindowOutline(), Qt::black);
    return mask;
}

// ---- buttons ---------------------------------------------------------------------------------

enum class Look { Normal, Hover, Disabled };

// `radius` is used for the face and for its mask, so that both have the same corners.
struct ButtonStyle {
    QColor top, bottom, text;
    double radius;
    bool ghost = false;  // a dark glass body with a coloured rim, for the header
};

// Black over the button's shape, white elsewhere (its edge pixels show what lies under them).
QImage ButtonMask(const QSize& size, double radius) {
    QImage mask = NewImage(size.width(), size.height(), Qt::white);
    QPainter painter(&mask);
    // As in WindowMask, each pixel must be wholly black or wholly white.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    painter.fillPath(shape, Qt::black);
    return mask;
}

QImage Slice(const QImage& background, const QRect& where) {
    return background.copy(where);
}

QImage ButtonFace(const QImage& background, const QRect& where, const ButtonStyle& style,
                  const QString& label, Look look, const std::function<void(QPainter&)>& icon) {
    // Starting from the window's own pixels lets the smoothed edge and the translucent ghost body
    // blend with what lies around the button. `where` is therefore in window coordinates, while
    // everything drawn below is relative to the button's corner.
    QImage face = Slice(background, where);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1-pixel rim lies entirely inside the image.
    const QRectF body(0.5, 0.5, where.width() - 1, where.height() - 1);
    QColor top = style.top;
    QColor bottom = style.bottom;
    QColor text = style.text;
    QColor rim = style.ghost ? style.text : QColor(0, 0, 0, 170);
    // Hover and disabled only replace colours; the shapes, the icon and the caption keep their
    // places, so the button does not jump when the picture changes.
    if (look == Look::Hover) {
        top = top.lighter(125);
        bottom = bottom.lighter(135);
        rim = style.ghost ? style.text.lighter(120) : QColor(255, 255, 255, 150);
    } else if (look == Look::Disabled) {
        top = QColor(106, 112, 122);
        bottom = QColor(70, 75, 84);
        text = QColor(168, 172, 178);
        rim = QColor(0, 0, 0, 150);
    }
    QPainterPath shape;
    shape.addRoundedRect(body, style.radius, style.radius);
    if (style.ghost) {
        // A dark layer first, then the style's colours at low alpha, so the background still shows
        // through.
        painter.fillPath(shape, QColor(4, 10, 22, 120));
        painter.fillPath(shape,
                         Vertical(0, where.height(), WithAlpha(top, 90), WithAlpha(bottom, 60)));
        if (look == Look::Hover) {
            // Lit from below by its own colour, the caption turning white.
            painter.fillPath(shape, Vertical(0, where.height(), WithAlpha(style.text, 30),
                                             WithAlpha(style.text, 110)));
            text = QColor(255, 250, 236);
        }
    } else {
        painter.fillPath(shape, Vertical(0, where.height(), top, bottom));
    }
    // Gloss on the upper half.
    QPainterPath gloss;
    // Set in from the edges and drawn before the rim, which therefore stays clear of the gloss.
    gloss.addRoundedRect(QRectF(2, 1.5, where.width() - 4, where.height() / 2.0 - 1),
                         style.radius - 1, style.radius - 1);
    const int glossAlpha = style.ghost ? 40 : 95;
    painter.fillPath(gloss, Vertical(0, where.height() / 2.0, QColor(255, 255, 255, glossAlpha),
                                     QColor(255, 255, 255, 10)));
    painter.strokePath(shape, QPen(rim, look == Look::Hover && !style.ghost ? 1.5 : 1));
    // A light line just inside the rim gives solid buttons a bevelled look; ghost buttons go
    // without it.
    if (!style.ghost) {
        QPainterPath inner;
        inner.addRoundedRect(body.adjusted(1, 1, -1, -1), style.radius - 1, style.radius - 1);
        painter.strokePath(inner, QPen(QColor(255, 255, 255, look == Look::Hover ? 110 : 55), 1));
    }

    QRectF content = body;
    if (icon) {
        // The icon function changes the pen and brush, and restore() undoes that.
        painter.save();
        icon(painter);
        painter.restore();
        // Moves the caption's area right, past most of the icon. For a height of 35 the left edge
        // goes from 0.5 to 18.7, and the caption is centred in what remains.
        content.adjust(where.height() * 0.52, 0, -2, 0);
    }
    // Of the heights in use, 48 gets 16-pixel text and 35 gets 13-pixel text.
    const QFont font = Face(kChinese, where.height() >= 44 ? 16 : 13, QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, look == Look::Disabled ? 60 : 150));
    // The shadow is the same text one pixel lower, drawn first so that the caption covers most of
    // it.
    painter.drawText(content.translated(0, 1), Qt::AlignCenter, label);
    painter.setPen(text);
    painter.drawText(content, Qt::AlignCenter, label);
    return face;
}

// The title-bar buttons have no mask: their images carry the background they sit on.
QImage TitleButton(const QImage& background, const QRect& where, bool hover, bool danger,
                   const std::function<void(QPainter&, const QColor&)>& glyph) {
    QImage face = Slice(background, where);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        // Kept clear of the 4 pixels each button shares with its neighbour.
        const QRectF plate(5.5, 5.5, where.width() - 11, where.height() - 11);
        // `danger` matters only under the pointer: it swaps the pale plate for a red one, and
        // alpha 0 makes the plate's rim invisible.
        painter.setPen(QPen(QColor(255, 255, 255, danger ? 0 : 70), 1));
        painter.setBrush(danger ? QColor(214, 58, 64) : QColor(255, 255, 255, 46));
        painter.drawRoundedRect(plate, 4, 4);
    }
    // The glyph is drawn last, over the plate, and is lighter while the pointer is on the button.
    glyph(painter, hover ? QColor(255, 255, 255) : QColor(196, 210, 230));
    return face;
}

void MenuGlyph(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    // These coordinates, like those of the other two title glyphs, are fixed for a 36 by 33
    // button, whose middle is at 18 and 16.5.
    for (double y : {11.5, 16.5, 21.5}) {
        painter.drawLine(QPointF(12, y), QPointF(24, y));
    }
}

void MinimiseGlyph(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(12, 21.5), QPointF(24, 21.5));
}

void CloseGlyph(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(13, 11), QPointF(23, 21));
    painter.drawLine(QPointF(23, 11), QPointF(13, 21));
}

void GlobeIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.setPen(QPen(colour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    // The narrower ellipse keeps 44 percent of the width and stands for the meridians; the two
    // lines are the equator and the axis.
    painter.drawEllipse(box.adjusted(box.width() * 0.28, 0, -box.width() * 0.28, 0));
    painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    painter.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
}

void FolderIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
    QPainterPath folder;
    // The outline starts with a tab over the left 40 percent, slopes down 2.5 pixels by the middle
    // and then follows the box.
    folder.moveTo(box.left(), box.top() + 2);
    folder.lineTo(box.left() + box.width() * 0.4, box.top() + 2);
    folder.lineTo(box.left() + box.width() * 0.5, box.top() + 4.5);
    folder.lineTo(box.right(), box.top() + 4.5);
    folder.lineTo(box.right(), box.bottom());
    folder.lineTo(box.left(), box.bottom());
    folder.closeSubpath();
    painter.fillPath(folder, colour);
}

void ArrowIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = box.center().x();
    // The shaft stops 3 pixels above the base line, so the arrow's head does not touch it.
    painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom() - 3));
    painter.drawLine(QPointF(x - 4.5, box.bottom() - 7.5), QPointF(x, box.bottom() - 3));
    painter.drawLine(QPointF(x + 4.5, box.bottom() - 7.5), QPointF(x, box.bottom() - 3));
    painter.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
}

// ---- progress fill (244) ---------------------------------------------------------------------

// A tile for the bar's inner 21 pixels: a glossy band with diagonal stripes that continue from
// one tile into the next.
QImage ProgressFill(const Theme& theme) {
    // The stripe pattern below repeats every `width` pixels, which is what lets tiles placed side
    // by side join without a seam.
    const int width = 16;
    const int height = 21;
    QImage tile = NewImage(width, height);
    for (int y = 0; y < height; ++y) {
        // Runs from 0 in the top row to exactly 1 in the bottom row, hence height - 1.
        const double t = y / double(height - 1);
        QColor base = Mix(theme.fillTop, theme.fillBottom, t);
        if (y < height / 2) {
            // A white sheen on rows 0 to 9 that fades from 28 percent to 2.8 percent.
            base = Mix(base, Qt::white, 0.28 * (1 - t * 2));
        }
        for (int x = 0; x < width; ++x) {
            // Row 0 is light at columns 0 to 6. Row 1 is light at 0 to 5 and at 15, so the stripe
            // moves one pixel left per row and wraps round the tile's edge.
            const bool stripe = ((x + y) % width) < 7;
            tile.setPixelColor(x, y, stripe ? base.lighter(118) : base.darker(104));
        }
    }
    // A dark line along the bottom edge gives it depth.
    for (int x = 0; x < width; ++x) {
        // Comes after the main loop because it overwrites the stripes in the last row.
        tile.setPixelColor(x, height - 1, theme.fillBottom.darker(150));
    }
    return tile;
}

// ---- writing --------------------------------------------------------------------------------

bool Save(const QString& folder, int id, const QImage& image) {
    // The image number is the file name, so 150 becomes art/150.png and replaces a file already
    // there.
    const QString path = QStringLiteral("%1/%2.png").arg(folder).arg(id);
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Draws and saves all images of one product. Each step runs only while `ok` holds, so the first
// failed save ends the work for this folder and leaves the images already written in place.
bool MakeArtwork(const QString& productFolder) {
    const Theme theme = ReadTheme(productFolder);
    const QString out = productFolder + QStringLiteral("/art");
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return false;
    }
    // Drawn before any button, because the button pictures are cut out of it. A button's rectangle
    // must match its place in the window, or its edges will not fit the surroundings.
    const QImage background = Background(theme);
    bool ok = Save(out, 150, background) && Save(out, 208, WindowMask()) &&
              Save(out, 218, Banner(theme)) && Save(out, 244, ProgressFill(theme));

    // Title bar: menu 1023 (209, 211), minimise 1013 (160, 159), close 1014 (163, 162).
    struct Title {
        QRect where;
        int normal, hover;
        bool danger;
        void (*glyph)(QPainter&, const QColor&);
    };
    // The rectangles are 36 wide but only 32 apart, so neighbours overlap by 4 pixels.
    const Title titles[] = {
        {{420, 8, 36, 33}, 209, 211, false, MenuGlyph},
        {{452, 8, 36, 33}, 160, 159, false, MinimiseGlyph},
        {{484, 8, 36, 33}, 163, 162, true, CloseGlyph},
    };
    for (const Title& title : titles) {
        ok = ok && Save(out, title.normal,
                        TitleButton(background, title.where, false, false, title.glyph));
        ok = ok && Save(out, title.hover,
                        TitleButton(background, title.where, true, title.danger, title.glyph));
    }

    // Picture buttons with a shape: start 1002, folder 1009, web site 1024.
    struct Picture {
        QRect where;
        // These are image numbers. 0 means that the button has no picture for that state, as with
        // the web site button's disabled one.
        int normal, hover, disabled, mask;
        ButtonStyle style;
        QString label;
        void (*icon)(QPainter&, const QRectF&, const QColor&);
    };
    const ButtonStyle primary{theme.primaryTop, theme.primaryBottom, QColor(255, 255, 255), 8};
    const ButtonStyle secondary{theme.secondaryTop, theme.secondaryBottom, QColor(240, 246, 255),
                                8};
    const ButtonStyle web{theme.secondaryTop, theme.secondaryBottom, theme.gold, 11, true};
    const Picture pictures[] = {
        {{406, 330, 86, 35}, 165, 164, 213, 171, primary, QStringLiteral("开始下载"), ArrowIcon},
        {{406, 293, 86, 35}, 205, 204, 214, 229, secondary, QStringLiteral("选择目录"), FolderIcon},
        {{284, 25, 121, 48}, 228, 230, 0, 227, web, QStringLiteral("官方网站"), GlobeIcon},
    };
    for (const Picture& picture : pictures) {
        const QRect& where = picture.where;
        const auto icon = [&](Look look) -> std::function<void(QPainter&)> {
            // `look` is captured by value because it is a parameter that is gone once the outer
            // lambda returns. The other captures are references, so the function must be used
            // within this pass of the loop, as it is below.
            return [&, look](QPainter& painter) {
                // The icon's square follows the button's height: for 35 it has a side of 13 at (9,
                // 11), for 48 a side of 17 at (12, 16). Rounding keeps its corners on whole
                // pixels.
                const double side = std::round(where.height() * 0.36);
                const QRectF box(std::round(where.height() * 0.26),
                                 std::round((where.height() - side) / 2), side, side);
                const QColor colour = look == Look::Disabled ? QColor(168, 172, 178)
                                      : picture.style.ghost  ? picture.style.text
                                                             : QColor(255, 255, 255);
                picture.icon(painter, box, colour);
            };
        };
        for (const auto& [id, look] :
             {std::pair{picture.normal, Look::Normal}, std::pair{picture.hover, Look::Hover},
              std::pair{picture.disabled, Look::Disabled}}) {
            if (id != 0) {
                ok = ok && Save(out, id,
                                ButtonFace(background, where, picture.style, picture.label, look,
                                           icon(look)));
            }
        }
        ok = ok && Save(out, picture.mask, ButtonMask(where.size(), picture.style.radius));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before the QGuiApplication is made, which picks its platform plugin then.
    // "offscreen" needs no display, so the program runs in a build without one; a platform already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Fonts need a QGuiApplication; a QCoreApplication would not be enough for the text.
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: tw_make_artwork <product folder>...\n");
        return 2;
    }
    bool ok = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // MakeArtwork stands before `&& ok` so that it is called for every folder, even after one
        // has failed.
        ok = MakeArtwork(arguments[i]) && ok;
    }
    // 0 when every folder succeeded, 1 when at least one failed; 2 above is for a call without
    // folders.
    return ok ? 0 : 1;
}
