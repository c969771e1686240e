/*
 * Loads Qt's Chinese texts and installs them, or logs the folder searched and returns null.
 */
#include "main/QtTranslation.h"

#include <glog/logging.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace app {

std::unique_ptr<QTranslator> InstallQtTranslation() {
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        LOG(ERROR) << "Qt's Chinese translation (qtbase_zh_CN.qm) is not in "
                   << folder.toStdString() << "; Qt's own texts stay English.";
        return nullptr;
    }
    // The application does not take ownership, and a QTranslator removes itself when destroyed, so
    // a caller that drops the result loses the translation at once.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace app
