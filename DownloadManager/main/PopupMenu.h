#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace app {

// Menu 156, the popup of the menu button and the tray icon, its items given their texts by
// position: "设置", "下载信息", "反馈建议", a separator, "退出". A chosen item's command goes to
// `command` once the menu has closed.
QMenu* MakePopupMenu(QWidget* owner, std::function<void(int)> command);

}  // namespace app
