/*
 * Computes and paints a progress bar whose done part is tiled from a fill image. SetRange and
 * SetPos keep bounds, span and position in the bar's own fields and pass range and value on to
 * QProgressBar, which does the painting while there is no fill image. With one, paintEvent takes
 * the percentage from those fields through DoneRect and draws background, tiles, the subclass hook
 * and the caption, in that order. Set the fill image before the range, since only a range change
 * applies the mask.
 */
#include "skin/CProgressCtrlST.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "skin/RegionFromBitmap.h"
#include "skin/SkinImages.h"

namespace skin {
namespace {

// Counts the tiles of size `b` needed to cover `a` pixels, the last one perhaps in part; nothing
// to cover needs none.
int CeilDiv(int a, int b) {
    return a <= 0 ? 0 : (a + b - 1) / b;
}

}  // namespace

CProgressCtrlST::CProgressCtrlST(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    QProgressBar::setRange(lower_, upper_);
}

int CProgressCtrlST::SetFillBitmap(int resourceId, bool repaint) {
    fillBitmapId_ = resourceId;
    const QImage image = LoadSkinImage(resourceId);
    shapePending_ = true;
    return SetFillBitmap(image, repaint);
}

int CProgressCtrlST::SetFillBitmap(const QImage& image, bool repaint) {
    fill_ = image;
    if (repaint) {
        update();
    }
    shapePending_ = true;
    return 0;
}

void CProgressCtrlST::SetRange(int32_t lower, int32_t upper) {
    lower_ = lower;
    upper_ = upper;
    // Taken in 64 bits because the distance between two 32-bit bounds can overflow 32. A span of
    // zero becomes 1, as Percent divides by it.
    const int64_t span = std::llabs(int64_t{upper} - lower);
    span_ = span == 0 ? 1 : static_cast<int32_t>(std::min<int64_t>(span, INT32_MAX));
    // The flag stays set after shaping, so later range changes shape the bar again at the size it
    // has then.
    if (shapePending_) {
        Shape();
    }
    QProgressBar::setRange(std::min(lower, upper), std::max(lower, upper));
    position_ = std::clamp(position_, std::min(lower_, upper_), std::max(lower_, upper_));
}

void CProgressCtrlST::SetPos(int32_t position) {
    // The bounds may come in reverse order, and std::clamp needs the smaller one first.
    const int32_t clamped =
        std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
    if (clamped != position_) {
        update();
    }
    position_ = clamped;
    setValue(position_);
}

void CProgressCtrlST::SetCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);
}

void CProgressCtrlST::Shape() {
    // Without the mask the bar keeps its rectangle and its fill image.
    mask_ = LoadSkinImage(kMaskBitmap);
    if (!mask_.isNull()) {
        ApplyWindowRegion(this, RegionFromBitmap(mask_, qRgb(0, 0, 0), mask_.rect(), rect()));
    }
}

// Leaves one pixel free on each side, two with a border: a 200 by 20 client gives 198 by 18, or
// 196 by 16.
QRect CProgressCtrlST::BarRect() const {
    QRect bar = rect();
    if (border_) {
        bar.adjust(1, 1, -1, -1);
    }
    return bar.adjusted(1, 1, -1, -1);
}

int CProgressCtrlST::Percent() const {
    // With a range of -50 to 50 and position 0 this is (50 + 0) * (100 / 100) = 50.
    const double percent = (std::abs(double(lower_)) + position_) * (100.0 / span_);
    // Limited before the cast, since converting a double that does not fit an int is undefined.
    return static_cast<int>(std::clamp(percent, -1e6, 1e6));
}

// Grows from the left edge, or from the bottom when vertical: a bar 200 pixels wide at 25 percent
// has 50 done. A length beyond the bar stops one pixel short of its far end.
QRect CProgressCtrlST::DoneRect() const {
    const QRect bar = BarRect();
    // Edges as the drawing code of the framework has them: right and bottom exclusive.
    int left = bar.left();
    int top = bar.top();
    int right = bar.left() + bar.width();
    int bottom = bar.top() + bar.height();
    const int percent = Percent();
    if (orientation() == Qt::Vertical) {
        const int done = static_cast<int>(float(bar.height()) / 100 * percent);
        top = bottom - done;
        if (top < bar.top()) {
            top = bar.top() + 1;
        }
    } else {
        const int done = static_cast<int>(float(bar.width()) / 100 * percent);
        if (left + done > right) {
            right -= 1;
        } else {
            right = left + done;
        }
    }
    // QRect's corners are inclusive, hence the minus one; at zero percent the width or height
    // comes out as 0, which paintEvent tests for.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void CProgressCtrlST::OnDrawProgress(QPainter& /*painter*/, int /*percent*/,
                                     const QRect& /*client*/, const QRect& /*done*/,
                                     bool /*vertical*/) {}

void CProgressCtrlST::paintEvent(QPaintEvent* event) {
    if (fill_.isNull()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, Qt::black);
    if (border_) {
        painter.setPen(Qt::black);
        painter.drawRect(client.adjusted(0, 0, -1, -1));
    }
    const QRect bar = BarRect();
    const QRect done = DoneRect();
    const bool vertical = orientation() == Qt::Vertical;

    // The done part is composed off-screen from whole tiles and copied in one step.
    if (done.width() > 0 && done.height() > 0 && bar.width() > 0 && bar.height() > 0) {
        QImage composed(bar.size(), QImage::Format_RGB32);
        composed.fill(Qt::black);
        QPainter tiles(&composed);
        // For 130 done pixels and tiles 40 wide, 4 columns are drawn (160 pixels) and the copy
        // below takes only the first 130.
        const int columns =
            std::min(CeilDiv(done.width(), fill_.width()), CeilDiv(bar.width(), fill_.width()));
        const int rows =
            std::min(CeilDiv(done.height(), fill_.height()), CeilDiv(bar.height(), fill_.height()));
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                tiles.drawImage(column * fill_.width(), row * fill_.height(), fill_);
            }
        }
        tiles.end();
        painter.drawImage(done.topLeft(), composed, QRect(QPoint(0, 0), done.size()));
    }
    OnDrawProgress(painter, Percent(), client, done, vertical);
    if (!caption_.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}

}  // namespace skin
