#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace skin {

// Buttons and icons of a message box, combined with |, and its results, numbered as the
// framework numbers them.
enum : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString text;
    QString caption;
    int type = MB_OK;
};

// Shows a modal message box and answers the button pressed (IDOK, IDCANCEL, IDYES, IDNO);
// closing the box answers what its last button would. Every message box of the program goes
// through here. Over a shown parent it opens centred on the parent, else centred on the screen.
int MessageBoxW(QWidget* parent, const QString& text, const QString& caption, int type);

// Tests answer message boxes instead of a person: while a handler is set it is asked in place
// of the real box. An empty handler restores the real box. Returns the previous handler.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace skin
