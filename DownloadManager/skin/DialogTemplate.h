#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace skin {

// The framework controls a template can hold.
enum class ControlKind {
    GroupBox,
    Static,           // a text label, or a picture when given a bitmap
    PushButton,       // BS_PUSHBUTTON
    AutoCheckBox,     // BS_AUTOCHECKBOX
    AutoRadioButton,  // BS_AUTORADIOBUTTON
    Edit,             // one line unless kMultiline
    UpDown,           // arrows that step the edit created just before it (its buddy)
    ListView,         // report view: columns and rows of text
    Progress,         // a CProgressCtrlST
};

// Control style flags.
enum ControlFlag : uint32_t {
    kGroup = 1u << 0,        // starts a group (WS_GROUP)
    kHidden = 1u << 1,       // not visible at first
    kDisabled = 1u << 2,     // disabled at first
    kMultiline = 1u << 3,    // edit: several lines
    kReadOnly = 1u << 4,     // edit: no typing
    kDigitsOnly = 1u << 5,   // edit: only the digits 0 to 9 can be typed
    kAutoHScroll = 1u << 6,  // edit: scrolls sideways instead of wrapping
    kAutoVScroll = 1u << 7,  // edit: scrolls down as lines are added (Qt's edits always do)
    kSkinned = 1u << 8,    // a skin class stands in: CxSkinButton for buttons, CSkinEdit for edits
    kBorder = 1u << 9,     // WS_BORDER (the progress bar draws a frame)
    kVertical = 1u << 10,  // progress bar fills from the bottom
};

struct ControlTemplate {
    int id = -1;  // -1: a control nobody addresses
    ControlKind kind = ControlKind::Static;
    QString text;
    QRect rect;  // in the template's units
    uint32_t flags = 0;
};

enum class TemplateUnits {
    DialogUnits,  // converted with the base units of the template's font
    Pixels,
};

// A dialog as its resource describes it: caption, font, client size and controls in creation
// (and tab) order.
struct DialogTemplate {
    int id = 0;
    QString caption;
    QString fontFace = QStringLiteral("MS Shell Dlg");
    int pointSize = 8;
    QSize size;  // client area, in the template's units
    TemplateUnits units = TemplateUnits::DialogUnits;
    std::vector<ControlTemplate> controls;
};

}  // namespace skin
