/*
 * Makes a read-only, tinted text area that takes mouse and key input without acting on most of it.
 * Text changes, scrolling and mouse releases all end in RepaintWhole.
 */
#include "skin/CSkinEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace skin {

CSkinEdit::CSkinEdit(QWidget* parent) : QPlainTextEdit(parent) {
    QPalette tinted = palette();
    tinted.setColor(QPalette::Base, TintColour());
    setPalette(tinted);
    setReadOnly(true);
    // Tab still moves the focus on, as it does in a dialog.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { RepaintWhole(); });
}

void CSkinEdit::RepaintWhole() {
    viewport()->update();
    update();
}

void CSkinEdit::keyPressEvent(QKeyEvent* event) {
    // Accepted without calling the base class, so the key neither scrolls the text nor goes on to
    // the parent.
    event->accept();
}

void CSkinEdit::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void CSkinEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void CSkinEdit::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

void CSkinEdit::mouseReleaseEvent(QMouseEvent* event) {
    RepaintWhole();
    QPlainTextEdit::mouseReleaseEvent(event);
}

void CSkinEdit::scrollContentsBy(int dx, int dy) {
    QPlainTextEdit::scrollContentsBy(dx, dy);
    // Comes after the base class has moved the contents, so the new position is painted whole.
    RepaintWhole();
}

}  // namespace skin
