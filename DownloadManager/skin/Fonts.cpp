#include "skin/Fonts.h"

#include <QFont>
#include <QStringList>

#include <mutex>

namespace skin {

void InstallFontSubstitutions() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The Song style first where it is wanted; WenQuanYi holds every glyph the texts use.
        QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("AR PL UMing CN"),
                                                            QStringLiteral("WenQuanYi Micro Hei")});
        // The texts shown in "Arial" are mostly Chinese: a face with both scripts.
        QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("WenQuanYi Micro Hei"),
                                                             QStringLiteral("Liberation Sans"),
                                                             QStringLiteral("Nimbus Sans")});
        // Small dialog text reads better in a sans face than in the Song style's thin strokes.
        QFont::insertSubstitutions(
            QStringLiteral("MS Shell Dlg"),
            {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("AR PL UMing CN")});
    });
}

}  // namespace skin
