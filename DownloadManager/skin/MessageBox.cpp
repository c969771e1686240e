#include "skin/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace skin {
namespace {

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

int ShowRealBox(const MessageBoxRequest& request) {
    QMessageBox box(IconOf(request.type), request.caption, request.text, QMessageBox::NoButton,
                    request.parent);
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
