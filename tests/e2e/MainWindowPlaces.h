#pragma once

// Where things are in the demo product's windows and how to tell what they show, for whatever
// clicks through the real program on a screen (the end-to-end test, the demo's driver).
#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Desktop.h"
#include "ProgramRun.h"
#include "dialogs/CDlgDownloadShow.h"
#include "dialogs/CDlgSavePathCheck.h"
#include "skin/MessageBox.h"

namespace places {

// Places in the main window.
inline const QRect kStartButton(406, 330, 86, 35);
inline const QPoint kMenuButton(434, 24);
inline const QRect kBar(91, 333, 306, 23);

// What the window shows, as large as it is; nothing once it is gone.
inline QImage WindowShot(const fixtures::Desktop& desktop, fixtures::Desktop::Window window) {
    const std::optional<QRect> place = desktop.Geometry(window);
    return place ? desktop.Grab(*place) : QImage();
}

// Where the menu that the main window `window` of process `pid` opened shows, once it does
// within `bound`.
inline std::optional<QRect> OpenedMenu(const fixtures::Desktop& desktop, pid_t pid,
                                       fixtures::Desktop::Window window,
                                       std::chrono::milliseconds bound) {
    std::optional<QRect> menu;
    fixtures::WaitUntil(
        [&] {
            for (fixtures::Desktop::Window each : desktop.Windows(pid, ".*")) {
                const std::optional<QRect> place = desktop.Geometry(each);
                if (each != window && place && place->height() > 40 && desktop.Viewable(each)) {
                    menu = place;
                }
            }
            return menu.has_value();
        },
        bound);
    return menu;
}

// A skin image of the demo product, from the source folder.
inline QImage SkinImage(const std::filesystem::path& sourceFolder, int id) {
    return QImage(QString::fromStdString(
        (sourceFolder / "DownloadManager/res/products/demo/art" / (std::to_string(id) + ".png"))
            .string()));
}

// The share of the area's pixels that show `image` drawn there.
inline double Shows(const QImage& screen, const QRect& area, const QImage& image) {
    int same = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            same += screen.pixel(area.x() + x, area.y() + y) == image.pixel(x, y);
        }
    }
    return double(same) / (area.width() * area.height());
}

// Whether the main window shows its start button enabled (image 165).
inline bool StartEnabled(const QImage& window, const std::filesystem::path& sourceFolder) {
    static const QImage enabled = SkinImage(sourceFolder, 165);
    return !window.isNull() && !enabled.isNull() && Shows(window, kStartButton, enabled) > 0.9;
}

// How much of the bar is filled: the share of its row that is not the black ground.
inline double Filled(const QImage& window) {
    const int row = kBar.y() + 4;  // above the caption
    int filled = 0;
    const int left = kBar.x() + 1;
    const int width = kBar.width() - 2;
    for (int x = left; x < left + width; ++x) {
        filled += window.pixel(x, row) != qRgb(0, 0, 0);
    }
    return double(filled) / width;
}

// The dialogs are laid out from their templates offscreen, by an application of their own.
inline void LayOutOffscreen() {
    static int argc = 3;
    static char name[] = "places", platform[] = "-platform", offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    static QApplication application(argc, argv);
}

// Where the confirmation's "确定" is, as its template places it.
inline QPoint ConfirmButtonCentre() {
    LayOutOffscreen();
    const CDlgSavePathCheck dialog(QStringLiteral("/"), nullptr);
    return dialog.GetDlgItem(skin::IDOK)->geometry().center();
}

// Where the result dialog's "安装" is, as its template places it.
inline QPoint InstallButtonCentre() {
    LayOutOffscreen();
    const CDlgDownloadShow dialog({}, true, true, nullptr);
    return dialog.GetDlgItem(CDlgDownloadShow::IDC_INSTALL)->geometry().center();
}

}  // namespace places
