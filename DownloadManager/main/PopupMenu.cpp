#include "main/PopupMenu.h"

#include <QMenu>
#include <QTimer>

#include "main/MainWindowTemplate.h"

namespace app {

QMenu* MakePopupMenu(QWidget* owner, std::function<void(int)> command) {
    auto* menu = new QMenu(owner);
    const auto add = [&](const char* text, int id) {
        QAction* item = menu->addAction(QString::fromUtf8(text));
        item->setData(id);
        // After the menu is gone, so that a dialog the command opens does not sit under it.
        QObject::connect(item, &QAction::triggered, owner, [owner, command, id] {
            QTimer::singleShot(0, owner, [command, id] { command(id); });
        });
    };
    add("设置", ID_SETTINGS);
    add("下载信息", ID_INFORMATION);
    add("反馈建议", ID_FEEDBACK);
    menu->addSeparator();
    add("退出", ID_EXIT);
    return menu;
}

}  // namespace app
