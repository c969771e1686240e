#include "skin/MessageBox.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <utility>

#include "skin/DialogUnits.h"

namespace skin {
namespace {

constexpr int kMessageFontPoints = 9;

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon IconOf(int type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// With no window of ours to sit over (none, or one not shown yet), the box opens in the middle of
// the screen rather than where a hidden window would place it.
class PlacedMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // the box takes its final size here
        if (parentWidget() != nullptr && parentWidget()->isVisible()) {
            return;
        }
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen != nullptr) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

int ShowRealBox(const MessageBoxRequest& request) {
    PlacedMessageBox box(IconOf(request.type), request.caption, request.text, QMessageBox::NoButton,
                         request.parent);
    // The message font of the system the texts were written for, in a face with their glyphs.
    box.setFont(TemplateFont(QStringLiteral("MS Shell Dlg"), kMessageFontPoints));
    const int buttons = request.type & 0x0F;
    QAbstractButton* first = nullptr;
    QAbstractButton* second = nullptr;  // also what closing the box presses
    if (buttons == MB_YESNO) {
        first = box.addButton(QMessageBox::Yes);
        second = box.addButton(QMessageBox::No);
        box.setEscapeButton(second);
    } else if (buttons == MB_OKCANCEL) {
        first = box.addButton(QMessageBox::Ok);
        second = box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(second);
    } else {
        first = box.addButton(QMessageBox::Ok);
        box.setEscapeButton(first);
    }
    box.exec();
    const bool firstPressed = box.clickedButton() == first;
    if (buttons == MB_YESNO) {
        return firstPressed ? IDYES : IDNO;
    }
    if (buttons == MB_OKCANCEL) {
        return firstPressed ? IDOK : IDCANCEL;
    }
    return IDOK;
}

}  // namespace

int MessageBoxW(QWidget* parent, const QString& text, const QString& caption, int type) {
    const MessageBoxRequest request{parent, text, caption, type};
    if (const MessageBoxHandler& handler = Handler()) {
        return handler(request);
    }
    return ShowRealBox(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

}  // namespace skin
