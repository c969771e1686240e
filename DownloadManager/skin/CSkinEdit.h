#pragma once

#include <QColor>
#include <QPlainTextEdit>

namespace skin {

// The main window's text area: a read-only multi-line edit on a light violet tint that repaints
// itself whole whenever its text or scroll position changes, and ignores keys, drags, double
// clicks and the context menu (nothing can be typed or selected). It answers its own colour
// request: a Dialog leaves its colours alone. Made by a Dialog for an edit with kMultiline and
// kSkinned.
class CSkinEdit : public QPlainTextEdit {
  public:
    explicit CSkinEdit(QWidget* parent = nullptr);

    static QColor TintColour() { return {206, 191, 227}; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void RepaintWhole();
};

}  // namespace skin
