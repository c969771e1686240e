/*
 * Builds the menu and routes a chosen item's id to one callback, run on the next turn of the event
 * loop. The connections keep both callbacks by value, because they outlive the call that builds
 * the menu.
 */
#include "main/PopupMenu.h"

#include <QMenu>
#include <QTimer>

#include "main/MainWindowTemplate.h"

namespace app {

namespace {

void ShowPauseItem(QAction* item, session::DownloadActivity activity) {
    const bool paused = activity == session::DownloadActivity::Paused;
    item->setText(QString::fromUtf8(paused ? "继续下载" : "暂停下载"));
    item->setEnabled(activity != session::DownloadActivity::Idle);
}

}  // namespace

QMenu* MakePopupMenu(QWidget* owner, std::function<void(int)> command,
                     std::function<session::DownloadActivity()> activity) {
    auto* menu = new QMenu(owner);
    const auto add = [&](const char* text, int id) {
        QAction* item = menu->addAction(QString::fromUtf8(text));
        item->setData(id);
        // After the menu is gone, so that a dialog the command opens does not sit under it.
        QObject::connect(item, &QAction::triggered, owner, [owner, command, id] {
            // Tied to `owner`, so a command still waiting when the owner is destroyed never runs.
            QTimer::singleShot(0, owner, [command, id] { command(id); });
        });
        return item;
    };
    add("设置", ID_SETTINGS);
    add("下载信息", ID_INFORMATION);
    add("反馈建议", ID_FEEDBACK);
    QAction* pause = add("暂停下载", ID_PAUSE);
    // A fixed Idle instead of a call to `activity`: the main window makes this menu in its
    // constructor, before the session that answers exists.
    ShowPauseItem(pause, session::DownloadActivity::Idle);
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [pause, activity = std::move(activity)] { ShowPauseItem(pause, activity()); });
    menu->addSeparator();
    add("退出", ID_EXIT);
    return menu;
}

}  // namespace app
