/*
 * Describes the main window as plain data: its size and a list of controls, each with an
 * identifier, a kind, a rectangle and flags. Nothing is created here; the caller gets the finished
 * layout by value.
 */
#include "main/MainWindowTemplate.h"

namespace app {

skin::DialogTemplate MainWindowTemplate() {
    using skin::ControlKind;
    skin::DialogTemplate layout;
    layout.id = 102;
    layout.units = skin::TemplateUnits::Pixels;
    // Rectangles are left, top, width and height within this size: the close button starts at 484
    // and is 36 wide, so it ends at 520 of 526. The banner and the text area have the same
    // rectangle, so move or resize them together.
    layout.size = {526, 410};
    const uint32_t picture = skin::kSkinned;
    // The title-bar buttons overlap by four pixels, as the window always placed them.
    layout.controls = {
        {IDC_BANNER, ControlKind::Static, {}, {11, 87, 506, 197}, 0},
        {IDC_TEXT_AREA,
         ControlKind::Edit,
         {},
         {11, 87, 506, 197},
         skin::kMultiline | skin::kReadOnly | skin::kSkinned},
        {IDC_TEXT_BUTTON, ControlKind::PushButton, {}, {120, 46, 92, 36}, picture},
        {IDC_WEBSITE, ControlKind::PushButton, {}, {284, 25, 121, 48}, picture},
        {IDC_MENU, ControlKind::PushButton, {}, {420, 8, 36, 33}, picture},
        {IDC_MINIMISE, ControlKind::PushButton, {}, {452, 8, 36, 33}, picture},
        {IDC_CLOSE, ControlKind::PushButton, {}, {484, 8, 36, 33}, picture},
        {IDC_PATH_LABEL, ControlKind::Static, {}, {23, 305, 75, 16}, 0},
        {IDC_SAVE_PATH, ControlKind::Static, {}, {95, 305, 302, 20}, 0},
        {IDC_CHOOSE_FOLDER, ControlKind::PushButton, {}, {406, 293, 86, 35}, picture},
        {IDC_START, ControlKind::PushButton, {}, {406, 330, 86, 35}, picture},
        {IDC_PROGRESS_LABEL, ControlKind::Static, {}, {24, 340, 75, 17}, 0},
        {IDC_PROGRESS, ControlKind::Progress, {}, {91, 333, 306, 23}, 0},
        {IDC_STATUS, ControlKind::Static, {}, {43, 377, 499, 16}, 0},
    };
    return layout;
}

}  // namespace app
