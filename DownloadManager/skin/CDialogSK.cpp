/*
 * Paints a frameless dialog's background bitmap and lets a left press on it move the window. The
 * press first asks the window system to do the move; only if that is refused does it fill
 * `manualMove_`, which the move handler then follows and the release clears. Each handler ends in
 * the base class's, so ordinary dialog handling still runs.
 */
#include "skin/CDialogSK.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include "skin/SkinImages.h"

namespace skin {

CDialogSK::CDialogSK(const DialogTemplate& dialogTemplate, QWidget* parent)
    : Dialog(dialogTemplate, parent) {
    setWindowFlag(Qt::FramelessWindowHint);
}

void CDialogSK::SetBackgroundBitmap(int resourceId) {
    background_ = LoadSkinImage(resourceId);
    update();
}

bool CDialogSK::OnInitDialog() {
    Dialog::OnInitDialog();
    return true;
}

void CDialogSK::paintEvent(QPaintEvent* event) {
    if (!background_.isNull()) {
        QPainter painter(this);
        painter.drawImage(0, 0, background_);
    }
    Dialog::paintEvent(event);
}

void CDialogSK::mousePressEvent(QMouseEvent* event) {
    if (drag_ != 0 && event->button() == Qt::LeftButton) {
        QWindow* window = windowHandle();
        if (window == nullptr || !window->startSystemMove()) {
            manualMove_.emplace(event->globalPosition().toPoint(), pos());
        }
    }
    Dialog::mousePressEvent(event);
}

void CDialogSK::mouseMoveEvent(QMouseEvent* event) {
    if (manualMove_ && (event->buttons() & Qt::LeftButton)) {
        const auto& [pressedAt, windowAt] = *manualMove_;
        // The offset counts from the press, not from the last move, so no error builds up: pressed
        // at (500, 300) with the window at (400, 250), a cursor at (510, 305) puts it at (410,
        // 255).
        move(windowAt + (event->globalPosition().toPoint() - pressedAt));
    }
    Dialog::mouseMoveEvent(event);
}

void CDialogSK::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        manualMove_.reset();
    }
    Dialog::mouseReleaseEvent(event);
}

void SetStaticBitmap(QWidget* label, int resourceId) {
    if (auto* picture = qobject_cast<QLabel*>(label)) {
        const QImage image = LoadSkinImage(resourceId);
        // An image that did not load clears the label's picture.
        picture->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

}  // namespace skin
