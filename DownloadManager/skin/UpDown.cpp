/*
 * Steps the number in a buddy edit. Arrow clicks and the buddy's Up and Down keys both end in
 * Step, which reads Pos, adds one or minus one and writes back through SetPos. The edit's text
 * comes first; position_ is the fallback while that text does not parse as a number.
 */
#include "skin/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

#include "skin/DataExchange.h"

namespace skin {
namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Holding an arrow keeps stepping, and without a focus policy a click leaves the keyboard
    // focus where it was.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(MakeArrow(this, Qt::UpArrow)), down_(MakeArrow(this, Qt::DownArrow)) {
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::SetBuddy(QLineEdit* buddy) {
    if (buddy_ != nullptr) {
        buddy_->removeEventFilter(this);
    }
    buddy_ = buddy;
    if (buddy_ == nullptr) {
        return;
    }
    buddy_->installEventFilter(this);
    // The buddy needs its final geometry and the same parent by now. With an edit at x 10, 60
    // wide, and arrows 16 wide, the arrows go to x 54 and the edit shrinks to 44. Each call
    // narrows the edit again.
    const QRect edit = buddy_->geometry();
    const int width = std::min(this->width(), edit.width());
    setGeometry(edit.right() + 1 - width, edit.top(), width, edit.height());
    buddy_->resize(edit.width() - width, edit.height());
}

void UpDown::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // Only the stored position moves; the buddy's text stays until the next SetPos, while Pos
    // clamps what it reads.
    position_ = Clamp(position_);
}

int UpDown::Pos() const {
    if (buddy_ != nullptr) {
        if (const auto value = ParseDialogInteger(buddy_->text())) {
            return Clamp(*value);
        }
    }
    return position_;
}

void UpDown::SetPos(int position) {
    position_ = Clamp(position);
    if (buddy_ != nullptr) {
        buddy_->setText(QString::number(position_));
    }
}

void UpDown::Step(int delta) {
    if (isEnabled()) {
        SetPos(Pos() + delta);
    }
}

int UpDown::Clamp(int value) const {
    // std::clamp needs ordered bounds, so a range given as (100, 0) is sorted here.
    return std::clamp(value, std::min(lower_, upper_), std::max(lower_, upper_));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Consumed even when Step does nothing because the control is disabled, so the edit
            // never sees these keys.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace skin
