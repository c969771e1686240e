#pragma once

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <optional>

#include "skin/Dialog.h"

namespace skin {

// The base of the skinned main window: a frameless dialog painted from bitmaps that the user
// drags by any point of its background. Presses on its controls stay with the controls; presses
// that a control passes on (a plain label or picture) drag as the background does. The move is
// the window system's own (QWindow::startSystemMove); where there is none (no window manager),
// the window follows the mouse by hand. It answers no colour requests itself.
//
// How the main window is built on it (tests/ui/ScreenshotTest.cpp, SkinnedWindow, does it all):
//  - its template lists the controls in pixels (TemplateUnits::Pixels) with their ids and the
//    window's size (a dialog's size is fixed: setFixedSize to change it); picture buttons and
//    the text area carry kSkinned, the progress bar is a ControlKind::Progress;
//  - in OnInitDialog, after CDialogSK::OnInitDialog: ApplySkin on each CxSkinButton, the fill
//    bitmap of the CProgressCtrlST, SetBackgroundBitmap(150), the banner with
//    SetStaticBitmap(GetDlgItem(1054), 218), and the outline:
//        ApplyWindowRegion(this, RegionFromBitmap(LoadSkinImage(208), qRgb(255, 255, 255),
//                                                 rect(), rect()));
//  - OnCtlColor answers for its labels (white or black text, no background) and leaves the
//    text area (a CSkinEdit, which colours itself) to this base;
//  - OnCommand(id, fromControl) receives the buttons' clicks; Enter, Esc and the close box
//    arrive there too, without a control (the main window has no buttons 1 and 2);
//  - the dialogs of dialogs/ are constructed, run with DoModal() and destroyed in one step.
class CDialogSK : public Dialog {
  public:
    CDialogSK(const DialogTemplate& dialogTemplate, QWidget* parent);

    // The bitmap painted at the client origin in its own size under everything else; what it
    // does not cover shows the dialog's own background.
    void SetBackgroundBitmap(int resourceId);

    bool DragEnabled() const { return drag_ != 0; }

  protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int32_t drag_ = 1;
    QImage background_;
    // While the window is moved by hand: the press in screen coordinates and where the window
    // was then.
    std::optional<std::pair<QPoint, QPoint>> manualMove_;
};

// Shows a skin bitmap in a label (a static control turned into a picture).
void SetStaticBitmap(QWidget* label, int resourceId);

}  // namespace skin
