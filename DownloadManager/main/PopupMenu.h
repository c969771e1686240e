#pragma once

#include <functional>

#include "session/SessionView.h"

class QMenu;
class QWidget;

namespace app {

// Menu 156, the popup of the menu button and the tray icon, its items given their texts by
// position: "设置", "下载信息", "反馈建议", the pause item, a separator, "退出". A chosen item's
// command goes to `command` once the menu has closed. The pause item reads "暂停下载" while a
// file's download runs, "继续下载" while it is paused, and is greyed otherwise; `activity` is
// asked each time the menu opens.
QMenu* MakePopupMenu(QWidget* owner, std::function<void(int)> command,
                     std::function<session::DownloadActivity()> activity);

}  // namespace app
