#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include <cstdint>

namespace skin {

// Button styles of a template (the low bits of the window style).
enum : uint32_t {
    BS_PUSHBUTTON = 0,
    BS_DEFPUSHBUTTON = 1,
    BS_AUTOCHECKBOX = 3,
    BS_AUTORADIOBUTTON = 9,
};

// A button that paints itself from skin bitmaps, one per state (normal, pressed, hover, focused,
// disabled), optionally shaped and made transparent by a mask bitmap (black = button, white =
// what lies under it). It tracks the mouse for the hover image, and as a check box or radio
// button keeps its own check state.
//
// The main window's seven picture buttons are template buttons with kSkinned (a Dialog makes
// them CxSkinButton) on which it calls, in its set-up, for example for the start button:
//     Item<CxSkinButton>(1002)->ApplySkin(165, 165, 164, 213, 0, 171, 1, 0, 0);
// Its clicks arrive as the dialog's OnCommand(1002, true).
class CxSkinButton : public QAbstractButton {
  public:
    enum Kind : int32_t { kPushButton = 0, kCheckBox = 2, kRadioButton = 4 };

    // The kind a button of `style` becomes when the skin takes it over.
    static Kind KindFromStyle(uint32_t style);

    explicit CxSkinButton(uint32_t style = BS_PUSHBUTTON, QWidget* parent = nullptr);

    // Bitmap resource ids, 0 for none; a missing bitmap is simply absent. The disabled image
    // falls back to the normal one. Draw mode 0 draws images at their own size (and sizes the
    // button to the mask), 1 stretches them to the button, 2 tiles them; values outside 0..2 are
    // brought into it, as is a negative focus margin (to 0). With a mask the button takes its
    // outline; a mask that cannot be loaded leaves the button rectangular.
    void ApplySkin(int normal, int pressed, int hover, int disabled, int focus, int mask,
                   int16_t drawMode, int32_t border, int16_t focusMargin);

    void SetTextColor(const QColor& colour) { textColour_ = colour; }

    // BM_SETCHECK / BM_GETCHECK: a push button stays unchecked; a radio button that becomes
    // checked unchecks the other controls of its group (asynchronously, as posted messages).
    void SetCheck(int check);
    int GetCheck() const { return checked_; }
    // BM_SETSTATE / BM_GETSTATE's pushed bit.
    void SetState(bool pushed) { setDown(pushed); }
    bool GetState() const { return isDown(); }

    Kind kind() const { return kind_; }
    int16_t drawMode() const { return drawMode_; }
    int16_t focusMargin() const { return focusMargin_; }
    bool hovering() const { return hover_ != 0; }
    // The dotted focus mark shows: focused, and either the skin gives a focus margin (the mark
    // sits that far inside) or the keyboard brought the focus or was used on the button since
    // (the mark sits three pixels inside the face).
    bool ShowsFocusMark() const;

  protected:
    bool hitButton(const QPoint& position) const override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool HoldsCapture() const;
    void ToggleByUser();
    void CorrectPushedState();
    void DrawImage(QPainter& painter, const QImage& image, const QRect& item) const;

    uint8_t checked_ = 0;
    Kind kind_;
    uint8_t hover_ = 0;
    uint8_t pressed_ = 0;
    QImage normalImage_;
    QImage pressedImage_;
    QImage disabledImage_;
    QImage maskImage_;
    QImage hoverImage_;
    QImage focusImage_;
    int16_t focusMargin_ = 0;
    QColor textColour_;
    int32_t border_ = 0;
    int16_t drawMode_ = 1;
    QPoint lastCursor_;  // global; where the mouse was last seen while held on the button
    bool keyboardFocus_ = false;
};

}  // namespace skin
