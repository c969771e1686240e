/*
 * Draws a push button, check box or radio button from bitmaps and keeps press, hover, check and
 * keyboard-focus state of its own beside that of QAbstractButton. The mouse, key and focus
 * handlers change those fields; paintEvent picks one image from them, and DrawImage places it in
 * its own size, stretched or tiled. The check mark is `checked_`, not Qt's checked property. A
 * radio button that becomes checked posts an event to the others of its group, which clear their
 * marks when it arrives.
 */
#include "skin/CxSkinButton.h"

#include <qdrawutil.h>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>

#include "skin/DialogItems.h"
#include "skin/RegionFromBitmap.h"
#include "skin/SkinImages.h"

namespace skin {
namespace {

// WM_RADIO_UNCHECK, posted to the other buttons of a radio group.
const QEvent::Type kRadioUncheck = static_cast<QEvent::Type>(QEvent::User + 256);

const QColor kDisabledCaption(200, 200, 200);
// Where the keyboard's focus mark sits inside the face when the skin gives no focus margin.
constexpr int kKeyboardFocusInset = 3;

// A dotted rectangle that shows on any face: black dots on white, one pixel each.
void DrawFocusMark(QPainter& painter, const QRect& frame) {
    // A one-pixel outline reaches one pixel past its rectangle at the right and bottom, so the
    // rectangle is made smaller to stay inside the frame.
    const QRect inside = frame.adjusted(0, 0, -1, -1);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0));
    painter.drawRect(inside);
    QPen dots(Qt::black, 0);
    dots.setDashPattern({1, 1});
    painter.setPen(dots);
    painter.drawRect(inside);
    painter.restore();
}

// Id 0 stands for no image; the null image it gives is what the painting code tests for.
QImage LoadIf(int id) {
    return id != 0 ? LoadSkinImage(id) : QImage();
}

}  // namespace

// Looks at the low 16 bits only, and at the check box first: style 3 is a check box, 9 a radio
// button, and 11, which passes both tests, a check box. Style 2 passes neither and is a push
// button.
CxSkinButton::Kind CxSkinButton::KindFromStyle(uint32_t style) {
    const uint32_t low = style & 0xFFFF;
    if ((low & 3) == 3) {
        return kCheckBox;
    }
    if ((low & 9) == 9) {
        return kRadioButton;
    }
    return kPushButton;
}

CxSkinButton::CxSkinButton(uint32_t style, QWidget* parent)
    : QAbstractButton(parent),
      kind_(KindFromStyle(style)),
      textColour_(palette().color(QPalette::ButtonText)) {
    // Moves without a button held are what shows the hover image.
    setMouseTracking(true);
}

void CxSkinButton::ApplySkin(int normal, int pressed, int hover, int disabled, int focus, int mask,
                             int16_t drawMode, int32_t border, int16_t focusMargin) {
    normalImage_ = LoadIf(normal);
    pressedImage_ = LoadIf(pressed);
    hoverImage_ = LoadIf(hover);
    focusImage_ = LoadIf(focus);
    // Without a disabled image of its own, a disabled button shows the normal one.
    disabledImage_ = LoadIf(disabled != 0 ? disabled : normal);
    maskImage_ = QImage();
    drawMode_ = std::clamp<int16_t>(drawMode, 0, 2);
    border_ = border;
    focusMargin_ = std::max<int16_t>(focusMargin, 0);
    if (mask != 0) {
        maskImage_ = LoadSkinImage(mask);
        if (!maskImage_.isNull()) {
            ApplyWindowRegion(this, RegionFromBitmap(maskImage_, qRgb(255, 255, 255),
                                                     maskImage_.rect(), maskImage_.rect()));
            // Mode 0 draws images unscaled, so the button takes the mask's size; in the other
            // modes it keeps the size it has.
            if (drawMode_ == 0) {
                resize(maskImage_.size());
            }
        }
    }
    update();
}

void CxSkinButton::SetCheck(int check) {
    // A push button stays unchecked whatever is asked.
    checked_ = (check != 0 && kind_ != kPushButton) ? 1 : 0;
    if (kind_ == kRadioButton && checked_ != 0 && parentWidget() != nullptr) {
        QWidget* current = this;
        // Walks round the group until it is back at this button or finds no next one. The others
        // are unchecked by a posted event, so their marks go only once the event loop runs.
        while ((current = GetNextDlgGroupItem(parentWidget(), current)) != nullptr &&
               current != this) {
            QCoreApplication::postEvent(current, new QEvent(kRadioUncheck));
        }
    }
    update();
}

bool CxSkinButton::hitButton(const QPoint& position) const {
    // An empty mask means that the button has no shape set, and its whole rectangle counts.
    return rect().contains(position) && (mask().isEmpty() || mask().contains(position));
}

bool CxSkinButton::HoldsCapture() const {
    // The press grabbed the mouse, and the grab lasts until the release.
    return pressed_ != 0;
}

// A check box flips; a radio button can only be switched on, as choosing another one is what
// clears it.
void CxSkinButton::ToggleByUser() {
    if (kind_ == kCheckBox) {
        SetCheck(checked_ == 0 ? 1 : 0);
    } else if (kind_ == kRadioButton) {
        SetCheck(1);
    }
}

bool CxSkinButton::event(QEvent* event) {
    if (event->type() == kRadioUncheck) {
        // Clears the mark directly, without SetCheck, and tells no other button, so the round ends
        // here.
        if (checked_ != 0) {
            checked_ = 0;
            update();
        }
        return true;
    }
    return QAbstractButton::event(event);
}

// A skin with a focus margin marks focus however it came; without one, only focus from the
// keyboard is marked.
bool CxSkinButton::ShowsFocusMark() const {
    return hasFocus() && (focusMargin_ > 0 || keyboardFocus_);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
    keyboardFocus_ = false;
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    // Pressing ends the hover look; leave tracking starts again with the next move.
    hover_ = 0;
    // Kept in screen coordinates, so that it can be compared with the button again after the
    // window has moved.
    lastCursor_ = event->globalPosition().toPoint();
    QAbstractButton::mousePressEvent(event);
    pressed_ = 1;
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The mark and the press state change before the base class handles the release and emits
        // clicked, so a click handler already reads the new state. A release outside the button's
        // shape changes no mark.
        if (hitButton(event->position().toPoint())) {
            ToggleByUser();
        }
        pressed_ = 0;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CxSkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is one more press.
    mousePressEvent(event);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held, it looks pushed only with the cursor over it; otherwise the first
    // move switches the hover look on.
    if (pressed_ != 0 && (event->buttons() & Qt::LeftButton)) {
        lastCursor_ = event->globalPosition().toPoint();
        const bool over = hitButton(event->position().toPoint());
        if (isDown() != over) {
            setDown(over);
            update();
        }
    } else if (hover_ == 0) {
        hover_ = 1;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
    hover_ = 0;
    update();
    QAbstractButton::leaveEvent(event);
}

void CxSkinButton::focusInEvent(QFocusEvent* event) {
    // Focus that the keyboard brought is marked, as owner-drawn buttons are once the keyboard is
    // in use; a click's is not. Coming back from a menu or another window keeps what it was.
    switch (event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            keyboardFocus_ = true;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break;
        default:
            keyboardFocus_ = false;
    }
    QAbstractButton::focusInEvent(event);
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
    if (HoldsCapture()) {
        // Cleared together with the pushed look; otherwise the next painting, through
        // CorrectPushedState, could push the button down again.
        pressed_ = 0;
        setDown(false);
    }
    QAbstractButton::focusOutEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        update();
    }
    if (event->key() == Qt::Key_Space) {
        // The mark changes when the space bar goes down, while the base class emits clicked when
        // it comes up.
        ToggleByUser();
    }
    QAbstractButton::keyPressEvent(event);
}

void CxSkinButton::CorrectPushedState() {
    // The pushed look follows the cursor even when a move went unseen (the window moved under a
    // still cursor): judge by where the cursor was last seen.
    if (!HoldsCapture()) {
        // Without a mouse press the cursor says nothing: a button held down by the space bar would
        // otherwise pop up at the next painting.
        return;
    }
    const bool under = hitButton(mapFromGlobal(lastCursor_));
    if (under != isDown()) {
        setDown(under);
    }
}

void CxSkinButton::DrawImage(QPainter& painter, const QImage& image, const QRect& item) const {
    if (image.isNull()) {
        return;
    }
    // Tiling fills the whole item and leaves the mask image out.
    if (drawMode_ == 2) {
        painter.drawTiledPixmap(item, QPixmap::fromImage(image));
        return;
    }
    const auto fitted = [&](const QImage& source) {
        return drawMode_ == 1 ? source.scaled(item.size(), Qt::IgnoreAspectRatio) : source;
    };
    if (maskImage_.isNull()) {
        painter.drawImage(item.topLeft(), fitted(image));
        return;
    }
    // What the painter already shows under the button stays where the mask is white:
    // ((background ^ image) & mask) ^ image.
    const QImage face = fitted(image);
    const QImage mask = fitted(maskImage_);
    // Worked on one byte with background 0x50 and image 0x0F: the first XOR gives 0x5F. A white
    // mask (0xFF) keeps it, and the last XOR returns 0x50, the background; a black mask makes it
    // 0, and the last XOR gives 0x0F, the image. The three steps must run in this order.
    if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        painter.save();
        painter.setClipRect(item);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.drawImage(item.topLeft(), face);
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        painter.drawImage(item.topLeft(), mask);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.drawImage(item.topLeft(), face);
        painter.restore();
        return;
    }
    // Without raster operations: the image where the mask is black, nothing elsewhere.
    QImage shaped = face.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < shaped.height(); ++y) {
        for (int x = 0; x < shaped.width(); ++x) {
            // Mask pixels of grey 128 and above count as white, and image pixels beyond the mask's
            // edge become transparent too.
            if (x >= mask.width() || y >= mask.height() || qGray(mask.pixel(x, y)) >= 128) {
                shaped.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    painter.drawImage(item.topLeft(), shaped);
}

void CxSkinButton::paintEvent(QPaintEvent* /*event*/) {
    // Must come before the image is chosen, because it can change what isDown answers.
    CorrectPushedState();
    QPainter painter(this);
    const QRect item = rect();
    const QColor face = palette().color(QPalette::Button);
    // Keeps the caption clear of the focus mark: a margin of 4 insets it by 6 pixels on the left
    // and right.
    QRect textRect = item.adjusted(focusMargin_ + 2, 0, -(focusMargin_ + 2), 0);
    QColor caption = textColour_;

    if (!isEnabled()) {
        if (disabledImage_.isNull()) {
            painter.fillRect(item, face);
        } else {
            DrawImage(painter, disabledImage_, item);
        }
        if (border_ != 0) {
            qDrawWinButton(&painter, item, palette(), false);
        }
        caption = kDisabledCaption;
        textRect.translate(-1, -1);
    } else {
        // A checked button shares the pressed look. Otherwise hover goes before focus and focus
        // before normal, and without a normal image the hover and focus images are not used
        // either.
        if (isDown() || checked_ != 0) {
            if (pressedImage_.isNull()) {
                painter.fillRect(item, face);
            } else {
                DrawImage(painter, pressedImage_, item);
            }
            // The caption moves one pixel right and down with the pushed face; a disabled one
            // moves one pixel left and up.
            textRect.translate(1, 1);
            if (border_ != 0) {
                qDrawWinButton(&painter, item, palette(), true);
            }
        } else {
            if (normalImage_.isNull()) {
                painter.fillRect(item, face);
            } else if (hover_ != 0 && !hoverImage_.isNull()) {
                DrawImage(painter, hoverImage_, item);
            } else if (hasFocus() && !focusImage_.isNull()) {
                DrawImage(painter, focusImage_, item);
            } else {
                DrawImage(painter, normalImage_, item);
            }
            if (border_ != 0) {
                qDrawWinButton(&painter, item, palette(), false);
            }
        }
        if (ShowsFocusMark()) {
            const int inset = focusMargin_ > 0 ? focusMargin_ : kKeyboardFocusInset;
            DrawFocusMark(painter, item.adjusted(inset, inset, -inset, -inset));
        }
    }
    painter.setPen(caption);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace skin
