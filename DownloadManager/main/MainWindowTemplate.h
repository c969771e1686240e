#pragma once

#include <QString>

#include <array>

#include "skin/DialogTemplate.h"

namespace app {

// Controls of the main window (template 102).
enum MainWindowControl : int {
    IDC_BANNER = 1054,
    IDC_TEXT_AREA = 1021,
    IDC_TEXT_BUTTON = 1053,
    IDC_WEBSITE = 1024,
    IDC_MENU = 1023,
    IDC_MINIMISE = 1013,
    IDC_CLOSE = 1014,
    IDC_PATH_LABEL = 1011,
    IDC_SAVE_PATH = 1016,
    IDC_CHOOSE_FOLDER = 1009,
    IDC_START = 1002,
    IDC_PROGRESS_LABEL = 1012,
    IDC_PROGRESS = 1004,
    IDC_STATUS = 1006,
};

// Commands of the popup menu (menu 156).
enum MenuCommand : int {
    ID_SETTINGS = 32785,
    ID_INFORMATION = 32786,
    ID_FEEDBACK = 32796,
    ID_PAUSE = 32797,
    ID_EXIT = 32777,
};

// Skin bitmaps of the main window.
enum MainWindowBitmap : int {
    IDB_BACKGROUND = 150,
    IDB_OUTLINE = 208,
    IDB_BANNER = 218,
    IDB_PROGRESS_FILL = 244,
};

// The images of one picture button: normal, pressed, hover, disabled and its shape's mask.
struct ButtonSkin {
    int id;
    int normal, pressed, hover, disabled, mask;
};
inline constexpr std::array<ButtonSkin, 7> kButtonSkins{{
    {IDC_MENU, 209, 209, 211, 209, 241},
    {IDC_MINIMISE, 160, 160, 159, 160, 241},
    {IDC_CLOSE, 163, 163, 162, 163, 240},
    {IDC_START, 165, 165, 164, 213, 171},
    {IDC_CHOOSE_FOLDER, 205, 205, 204, 214, 229},
    {IDC_WEBSITE, 228, 228, 230, 228, 227},
    {IDC_TEXT_BUTTON, 226, 226, 233, 226, 227},
}};

// What a screen reader calls the picture buttons.
struct ControlName {
    int id;
    const char* name;  // UTF-8
};
inline constexpr std::array<ControlName, 6> kButtonNames{{
    {IDC_CHOOSE_FOLDER, "选择目录"},
    {IDC_START, "开始下载"},
    {IDC_WEBSITE, "官方网站"},
    {IDC_MENU, "菜单"},
    {IDC_MINIMISE, "最小化"},
    {IDC_CLOSE, "关闭"},
}};

// Template 102 as the window places it: 526 x 410 pixels, every control at its place.
skin::DialogTemplate MainWindowTemplate();

}  // namespace app
